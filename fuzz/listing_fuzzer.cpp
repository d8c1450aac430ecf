// SPDX-License-Identifier: LGPL-2.1-or-later
// The directory listing fed arbitrary directories: entries of every kind,
// with any names and contents, in a run-time directory of the fuzzer's own
// (a private mount namespace with a tmpfs on /run). The table must hold
// exactly what the listing rules let in, with the files' bytes, no more
// than 61 records, and kestroval_get must find them there; kestroval_free
// releases it all (the fuzzer's leak check sees what it does not).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kestroval.h"

namespace {

constexpr char dir[] = "/run/libkestroval";

void fail(const char *what)
{
    std::fprintf(stderr, "listing_fuzzer: %s\n", what);
    std::abort();
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::remove(path);
}

// Reads the fuzzer's bytes as a directory: entries of a kind byte, a name
// length byte, the name, a content length byte and the content.
class reader {
public:
    reader(const std::uint8_t *data, std::size_t size) : p_(data), end_(data + size) {}
    bool more() const { return p_ < end_; }
    std::uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    std::string bytes(std::size_t n)
    {
        n = std::min<std::size_t>(n, static_cast<std::size_t>(end_ - p_));
        std::string out(reinterpret_cast<const char *>(p_), n);
        p_ += n;
        return out;
    }

private:
    const std::uint8_t *p_;
    const std::uint8_t *end_;
};

// A file name the file system takes: no "/" or zero byte, not "." or "..".
std::string file_name(std::string name)
{
    for (char &c : name)
        if (c == '/' || c == '\0')
            c = '_';
    if (name.empty() || name == "." || name == "..")
        name += "n";
    return name;
}

bool write_file(const std::string &path, const std::string &content)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::close(fd);
    return ok;
}

bool listed_by_name(const std::string &name)
{
    return name.find("-fixed") == std::string::npos && name.compare(0, 10, "VURNNSKEY-") != 0 &&
           name.size() <= 76;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("listing-fuzzer", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        fail("needs root for a private /run (unshare and mount)");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    ::nftw(dir, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    if (::mkdir(dir, 0755) != 0)
        fail("mkdir");

    // What the listing should take: regular files by name, with content.
    std::map<std::string, std::string> expected;
    reader in(data, size);
    for (int entries = 0; in.more() && entries < 80; entries++) {
        std::uint8_t kind = in.byte();
        std::string name = file_name(in.bytes(in.byte()));
        std::string content = in.bytes(in.byte());
        std::string path = std::string(dir) + "/" + name;
        struct stat existing;
        if (::lstat(path.c_str(), &existing) == 0)
            continue; // the first entry of a name wins

        switch (kind % 4) {
        case 0:
        case 1:
            if (!write_file(path, content))
                fail("writing a file");
            if (listed_by_name(name))
                expected[name] = content;
            break;
        case 2:
            ::mkdir(path.c_str(), 0755);
            break;
        case 3:
            ::symlink(content.empty() ? "nowhere" : file_name(content).c_str(), path.c_str());
            break;
        }
    }

    const kestroval_param *table = kestroval_get_all();
    if (table == nullptr)
        fail("kestroval_get_all failed");
    std::size_t count = 0;
    for (; table[count].name != nullptr; count++) {
        const kestroval_param &record = table[count];
        auto found = expected.find(record.name);
        if (found == expected.end())
            fail("a record the listing should have left out");
        // The value holds the file's bytes; a text ends at its first zero.
        if (std::strcmp(record.value, found->second.c_str()) != 0)
            fail("a value that is not the file's content");
        // Only names the rule allows can be asked for; they are found in
        // the table, not read again.
        if (record.name[0] != '.' && std::strlen(record.name) <= 62 &&
            std::string(record.name) != "HWID" && kestroval_get(record.name) != record.value)
            fail("kestroval_get does not find the listed record");
    }
    if (count > 61 || (count < 61 && count != expected.size()))
        fail("the table does not hold what the listing should take");
    kestroval_get_hwid();
    kestroval_free();
    return 0;
}
