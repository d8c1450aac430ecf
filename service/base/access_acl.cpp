// SPDX-License-Identifier: LGPL-2.1-or-later
#include "access_acl.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/xattr.h>

namespace kestrovald {
namespace {

// The kernel's posix_acl_xattr (linux/posix_acl_xattr.h): a header of one
// 32-bit version (2), then one entry per permission, each a 16-bit tag, a
// 16-bit set of permissions and a 32-bit id, all little-endian, sorted by
// tag and then by id. Only ACL_USER and ACL_GROUP entries carry an id; the
// others hold ACL_UNDEFINED_ID, as the kernel gives them back.
constexpr std::uint32_t acl_version = 2;
constexpr std::uint16_t acl_user_obj = 0x01;
constexpr std::uint16_t acl_user = 0x02;
constexpr std::uint16_t acl_group_obj = 0x04;
constexpr std::uint16_t acl_mask = 0x10;
constexpr std::uint16_t acl_other = 0x20;
constexpr std::uint16_t acl_read = 0x04;
constexpr std::uint32_t acl_undefined_id = 0xffffffff;

char *put_le(char *at, std::uint32_t value, int bytes) noexcept
{
    for (int i = 0; i < bytes; i++)
        *at++ = static_cast<char>(value >> (8 * i) & 0xff);
    return at;
}

char *put_entry(char *at, std::uint16_t tag, std::uint16_t perm, std::uint32_t id) noexcept
{
    at = put_le(at, tag, 2);
    at = put_le(at, perm, 2);
    return put_le(at, id, 4);
}

} // namespace

reader_acl::reader_acl(uid_t reader) noexcept
{
    char *at = put_le(bytes_, acl_version, 4);
    at = put_entry(at, acl_user_obj, acl_read, acl_undefined_id);
    at = put_entry(at, acl_user, acl_read, static_cast<std::uint32_t>(reader));
    at = put_entry(at, acl_group_obj, 0, acl_undefined_id);
    at = put_entry(at, acl_mask, acl_read, acl_undefined_id);
    put_entry(at, acl_other, 0, acl_undefined_id);
}

int has_reader_acl(int dir, const char *name, uid_t reader) noexcept
{
    // No call reads an attribute relative to a descriptor without
    // following a link: the kernel's name of the folder held does.
    char path[32 + 256];
    int n = std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s", dir, name);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof path)
        return -ENAMETOOLONG;
    // Room for one entry more than the form holds: a longer ACL is not it
    // (ERANGE).
    char found[sizeof(reader_acl) + 8];
    ssize_t size = ::lgetxattr(path, access_acl_name, found, sizeof found);
    if (size < 0 && (errno == ENODATA || errno == EOPNOTSUPP))
        return reader == no_reader ? 1 : 0;
    if (size < 0)
        return errno == ERANGE ? 0 : -errno;
    if (reader == no_reader)
        return 0;
    reader_acl meant(reader);
    std::string_view bytes = meant.bytes();
    return static_cast<std::size_t>(size) == bytes.size() && std::memcmp(found, bytes.data(), bytes.size()) == 0;
}

} // namespace kestrovald
