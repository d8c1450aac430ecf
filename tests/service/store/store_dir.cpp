#include "store_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store_format.h"

namespace store_test {

store_dir::store_dir()
{
    const char *base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/kestrovald-store-XXXXXX";
    if (!::mkdtemp(templ.data()))
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    path_ = templ;
}

store_dir::~store_dir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::map<std::string, std::string> store_dir::contents() const
{
    std::map<std::string, std::string> out;
    for (const auto &entry : std::filesystem::directory_iterator(path_)) {
        std::string name = entry.path().filename();
        auto status = entry.symlink_status();
        if (std::filesystem::is_symlink(status))
            out[name] = "<link>";
        else if (std::filesystem::is_directory(status))
            out[name] = "<dir>";
        else if (std::filesystem::is_fifo(status))
            out[name] = "<fifo>";
        else
            out[name] = read(name);
    }
    return out;
}

void store_dir::write(const std::string &name, const std::string &bytes) const
{
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << name;
}

std::string store_dir::read(const std::string &name) const
{
    std::ifstream in(file(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

kestrovald::param_set make_set(const state_map &m)
{
    kestrovald::param_set s;
    for (const auto &[name, value] : m)
        EXPECT_EQ(s.set(name, value), 0);
    return s;
}

state_map to_map(const kestrovald::param_set &s)
{
    state_map m;
    for (const kestrovald::param &p : s)
        m[std::string(p.name.view())] = std::string(p.value.view());
    return m;
}

std::string encoded(const state_map &m, std::uint64_t generation)
{
    kestrovald::byte_buffer out;
    EXPECT_EQ(kestrovald::store_encode(make_set(m), generation, out), 0);
    return {reinterpret_cast<const char *>(out.data.get()), out.size};
}

int open_descriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace store_test
