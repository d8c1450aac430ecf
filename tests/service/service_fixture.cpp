// SPDX-License-Identifier: LGPL-2.1-or-later
#include "service/service_fixture.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ftw.h>
#include <ostream>
#include <thread>
#include <vector>

#include <dirent.h>
#include <grp.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include "kestroval.h"
#include "service/shipped_policy.h"
#include "support/isolate.h"

namespace service_test {
namespace {

// An open that fails comes back as text in place of the content, so a comparison with the expected
// bytes shows the reason. O_NOFOLLOW makes a symbolic link at the path's last part such a failure
// rather than reading its target.
std::string read_all(const std::string &path)
{
    std::string text;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return "(unreadable: " + std::string(std::strerror(errno)) + ")";
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// The entries of a directory, "." and ".." left out.
std::vector<std::string> entries(const char *path)
{
    std::vector<std::string> names;
    DIR *dir = ::opendir(path);
    // A directory that is missing or can't be opened gives the same empty list as one without
    // entries.
    if (dir == nullptr)
        return names;
    while (struct dirent *entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

// Keeps a request's texts alive as the records the library takes.
class request {
public:
    // The pointers in array_ go into params_, the object's own copy, and not into the caller's
    // argument; they hold only as long as this object does.
    explicit request(const records &params) : params_(params)
    {
        for (const auto &[name, value] : params_)
            array_.push_back({name.c_str(), value.c_str()});
        // The array carries no count: a record of two nulls ends it, so even an empty request has
        // one element.
        array_.push_back({nullptr, nullptr});
    }
    const kestroval_param *get() const { return array_.data(); }

private:
    records params_;
    std::vector<kestroval_param> array_;
};

// Callback for nftw. remove() takes both files and empty directories, and a result other than 0
// ends the walk early. The walk must be depth first, or a directory would still have entries when
// its turn comes.
int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::remove(path);
}

} // namespace

int set(const records &params)
{
    // The temporary request lives until the full expression ends, so its pointers stay good
    // throughout the call.
    return kestroval_set(request(params).get());
}

int add(const records &params)
{
    return kestroval_add(request(params).get());
}

int clear()
{
    return kestroval_clear();
}

int remove_params(const std::vector<std::string> &names, std::string *answer)
{
    sd_bus *bus = nullptr;
    sd_bus_message *m = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    EXPECT_GE(sd_bus_open_system(&bus), 0);
    EXPECT_GE(sd_bus_message_new_method_call(bus, &m, "com.vurn.KestrovalParameters1", "/com/vurn/KestrovalParameters1",
                                             "com.vurn.KestrovalParameters1", "RemoveParameters"),
              0);
    std::vector<char *> strv;
    for (const std::string &n : names)
        strv.push_back(const_cast<char *>(n.c_str()));
    // sd-bus finds the end of the list by this null, so an empty names sends an empty array.
    strv.push_back(nullptr);
    EXPECT_GE(sd_bus_message_append_strv(m, strv.data()), 0);
    // A timeout of 0 means sd-bus's default one.
    int r = sd_bus_call(bus, m, 0, &error, nullptr);
    // A success empties *answer, so text from an earlier call can't be taken for this one's.
    if (answer != nullptr)
        *answer = r < 0 && error.name != nullptr ? std::string(error.name) + ": " + (error.message ? error.message : "")
                                                 : "";
    sd_bus_error_free(&error);
    sd_bus_message_unref(m);
    sd_bus_flush_close_unref(bus);
    return r;
}

void PrintTo(const published_file &file, std::ostream *os)
{
    *os << "{\"" << file.bytes << "\", uid " << file.uid << ", gid " << file.gid << ", mode 0" << std::oct << file.mode
        << std::dec << (file.acl.empty() ? "" : ", acl ") << file.acl << "}";
}

directory published()
{
    directory all;
    for (const std::string &name : entries(sandbox::param_dir)) {
        // The service's staging folder: never a parameter.
        if (name == staging_name)
            continue;
        std::string path = sandbox::param_path(name);
        struct stat st;
        // lstat describes a link itself, which then shows as "(not a file)". An entry that went
        // away since the listing is left out, as the service may be changing the directory
        // meanwhile.
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        std::string bytes = S_ISREG(st.st_mode) ? read_all(path) : "(not a file)";
        // The mask drops the file type bits and keeps the permissions with set-user-ID,
        // set-group-ID and sticky, so a regular 0644 file compares equal to 0644.
        all[name] = {bytes, st.st_uid, st.st_gid, st.st_mode & 07777, access_acl(path)};
    }
    return all;
}

std::map<std::string, std::string> published_values()
{
    std::map<std::string, std::string> values;
    for (const auto &[name, file] : published())
        values[name] = file.bytes;
    return values;
}

std::map<std::string, std::string> stored_files()
{
    std::map<std::string, std::string> files;
    for (const std::string &name : entries(store_dir))
        files[name] = read_all(std::string(store_dir) + "/" + name);
    return files;
}

published_file public_file(std::string bytes)
{
    // acl stays empty, so comparing with this also demands that the file has no access ACL.
    return {std::move(bytes), 0, 0, 0644};
}

published_file key_file(std::string bytes, const sandbox::user &who)
{
    // With an ACL, the group digit of the mode shows the mask, not the group's own right: 0440
    // goes with mask::r-- although group:: is ---.
    return {std::move(bytes), 0, 0, 0440,
            "user::r--,user:" + std::to_string(who.uid) + ":r--,group::---,mask::r--,other::---"};
}

std::string user_acl_bytes(uid_t uid, unsigned perm)
{
    // A little-endian version 2, then each entry's 16-bit tag and
    // permissions and 32-bit id (none but for the user's: all ones).
    std::string bytes("\x02\0\0\0", 4);
    // Appends one entry of 8 bytes, low byte first. For user 902 (0x386) with perm 4 the entry is
    // 02 00 04 00 86 03 00 00.
    auto entry = [&](unsigned tag, unsigned entry_perm, unsigned long id) {
        for (unsigned long field : {static_cast<unsigned long>(tag), static_cast<unsigned long>(entry_perm)})
            bytes += {static_cast<char>(field & 0xff), static_cast<char>(field >> 8)};
        for (int shift = 0; shift < 32; shift += 8)
            bytes += static_cast<char>(id >> shift & 0xff);
    };
    // The kernel wants the entries in this ascending order of tags. Five of them after the version
    // make 4 + 5 * 8 = 44 bytes.
    entry(0x01, perm, 0xffffffff);
    entry(0x02, perm, uid);
    entry(0x04, 0, 0xffffffff);
    // The mask caps what the named user gets, so it must grant perm as well.
    entry(0x10, perm, 0xffffffff);
    entry(0x20, 0, 0xffffffff);
    return bytes;
}

std::string access_acl(const std::string &path)
{
    // The kernel's form: a little-endian version 2, then entries of a
    // 16-bit tag, 16-bit permissions and a 32-bit id.
    unsigned char bytes[4 + 32 * 8];
    // The buffer holds the version and 32 entries; a longer ACL fails with ERANGE and is reported
    // as unreadable.
    ssize_t n = ::lgetxattr(path.c_str(), "system.posix_acl_access", bytes, sizeof bytes);
    // No ACL on the file and a file system without ACLs both count as none.
    if (n < 0 && (errno == ENODATA || errno == EOPNOTSUPP))
        return "";
    if (n < 0)
        return "(unreadable: " + std::string(std::strerror(errno)) + ")";
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(bytes[at] | bytes[at + 1] << 8); };
    auto u32 = [&](std::size_t at) {
        return static_cast<unsigned long>(u16(at)) | static_cast<unsigned long>(u16(at + 2)) << 16;
    };
    // The length is tested first, so u32(0) reads only bytes that were filled in, and the loop
    // below meets whole entries only: 44 passes, as 40 divides by 8.
    if (n < 4 || (n - 4) % 8 != 0 || u32(0) != 2)
        return "(malformed)";
    std::string text;
    for (std::size_t at = 4; at < static_cast<std::size_t>(n); at += 8) {
        unsigned tag = u16(at), perm = u16(at + 2);
        const char *kind = tag == 0x01 || tag == 0x02   ? "user"
                           : tag == 0x04 || tag == 0x08 ? "group"
                           : tag == 0x10                ? "mask"
                           : tag == 0x20                ? "other"
                                                        : "(tag)";
        // Only a named user or group has an id to show; for the others the field stays empty, as
        // in "user::r--".
        std::string id = tag == 0x02 || tag == 0x08 ? std::to_string(u32(at + 4)) : "";
        text += std::string(text.empty() ? "" : ",") + kind + ":" + id + ":" + (perm & 4 ? "r" : "-") +
                (perm & 2 ? "w" : "-") + (perm & 1 ? "x" : "-");
    }
    return text;
}

bool eventually(const std::function<bool()> &done)
{
    for (int waited_ms = 0; waited_ms < 5000; waited_ms += 5) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look after the final sleep, so a change during those 5 ms still counts.
    return done();
}

std::size_t count_of(const std::string &text, const std::string &what)
{
    std::size_t n = 0;
    // The search goes on one character after each match, so overlapping ones count too: "aa"
    // occurs twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

int one_winner_of(int writers, const std::function<int(int)> &request, int loser_errno)
{
    std::vector<int> results(writers, -1);
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so no lock is needed; i is captured by value
    // because the loop goes on changing it.
    for (int i = 0; i < writers; i++)
        threads.emplace_back([&, i] { results[i] = request(i); });
    for (std::thread &t : threads)
        t.join();
    int winners = 0, winner = -1;
    for (int i = 0; i < writers; i++) {
        if (results[i] == 0) {
            winners++;
            winner = i;
        } else {
            EXPECT_EQ(results[i], loser_errno) << "writer " << i;
        }
    }
    EXPECT_EQ(winners, 1);
    return winner;
}

int as_logged_in(const sandbox::user &who, const std::function<int()> &fn)
{
    return sandbox::forked(nullptr, [&] {
        // The order matters: setuid comes last, since giving up root first would take away the
        // right to set the groups.
        if (::initgroups(who.login, who.gid) != 0 || ::setgid(who.gid) != 0 || ::setuid(who.uid) != 0) {
            ADD_FAILURE() << "cannot become " << who.login << ": " << std::strerror(errno);
            return 1;
        }
        return fn();
    });
}

} // namespace service_test

void ServiceTest::populate()
{
    // The service runs as root, and cases read what it published as other
    // users.
    REQUIRE_USER_SWITCH();
    std::string why = service_test::use_shipped_policy();
    ASSERT_EQ(why, "");
    ::nftw(service_test::store_dir, service_test::remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    // It stays when it is a mount point of the case's own.
    ASSERT_TRUE(::mkdir(service_test::store_dir, 0700) == 0 || errno == EEXIST) << std::strerror(errno);
    ::unlink(service_test::log_path);
    // The bus starts after the policy is in place, which counts only for buses started later, and
    // before the service, which needs it. prepare() runs between the two, with the bus up and the
    // store emptied.
    bus.emplace(bus_config());
    ASSERT_TRUE(bus->started());
    prepare();
    if (start_service()) {
        ASSERT_TRUE(service.start(service_args()));
    }
}

void ServiceTest::TearDown()
{
    // A case may have stopped the service itself or never started it; then there is no exit status
    // to check.
    if (service.running()) {
        EXPECT_EQ(service.stop(), 0) << service_test::service_log();
    }
}

const char *ServiceTest::bus_config() const
{
    return service_test::system_bus_config;
}

bool ServiceTest::restart()
{
    // A wrong exit status is recorded but doesn't prevent the new start. The bus and the store
    // stay as they are.
    EXPECT_EQ(service.stop(), 0);
    return service.start(service_args());
}
