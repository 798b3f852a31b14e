#include "Attributes.h"

#include "SaveSteps.h"

#include <QFile>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace scriptfile::detail {

namespace {

constexpr char AccessList[] = "system.posix_acl_access";
constexpr char DefaultList[] = "system.posix_acl_default";

// The value of an attribute through `get` (size 0 asks for the size), grown while it grows.
template<typename Get>
int readValue(Get get, QByteArray& value)
{
    for (;;) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0)
            return errno;
        value.resize(size);
        const ssize_t got = get(value.data(), std::size_t(value.size()));
        if (got >= 0) {
            value.truncate(got);
            return 0;
        }
        if (errno != ERANGE)
            return errno;
    }
}

// The permissions an access control list in the system's form (a version, then entries of a tag, the
// permissions and an id, little-endian) gives the owner, the group class (its mask, else the owning
// group) and others, as mode bits; nothing when it is not such a list.
std::optional<mode_t> modeBitsOf(const QByteArray& list)
{
    constexpr std::uint16_t UserObj = 0x01, GroupObj = 0x04, Mask = 0x10, Other = 0x20;
    const auto u16 = [&](qsizetype at) { return std::uint16_t(quint8(list[at]) | quint8(list[at + 1]) << 8); };
    if (list.size() < 4 || (list.size() - 4) % 8 != 0 || u16(0) != 2 || u16(2) != 0)
        return std::nullopt;
    mode_t owner = 0, group = 0, mask = 0, other = 0;
    bool hasMask = false;
    for (qsizetype at = 4; at < list.size(); at += 8) {
        const std::uint16_t tag = u16(at), permissions = u16(at + 2) & 7;
        if (tag == UserObj)
            owner = permissions;
        else if (tag == GroupObj)
            group = permissions;
        else if (tag == Mask)
            mask = permissions, hasMask = true;
        else if (tag == Other)
            other = permissions;
    }
    return owner << 6 | (hasMask ? mask : group) << 3 | other;
}

// The umask, from /proc (umask() itself would change it for a moment under the other threads).
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
    return 022;
}

} // namespace

AttributeList attributesOf(const QByteArray& name)
{
    AttributeList list;
    QByteArray names;
    list.error = readValue(
        [&](char* buffer, std::size_t size) { return ::llistxattr(name.constData(), buffer, size); }, names);
    if (list.error)
        return list;
    for (const QByteArray& attribute : names.split('\0')) {
        if (attribute.isEmpty())
            continue;
        QByteArray value;
        const int error = readValue(
            [&](void* buffer, std::size_t size) {
                return ::lgetxattr(name.constData(), attribute.constData(), buffer, size);
            },
            value);
        if (error == ENODATA) // gone since it was listed
            continue;
        if (error) {
            list.error = error;
            return list;
        }
        list.attributes.append({attribute, value});
    }
    return list;
}

int copyAttributes(int fd, const AttributeList& list)
{
    if (const int error = faultAt(Step::CopyAttributes))
        return error;
    for (const Attribute& attribute : list.attributes) {
        if (attribute.name == AccessList)
            continue;
        QByteArray now;
        if (readValue([&](void* buffer, std::size_t size) {
                return ::fgetxattr(fd, attribute.name.constData(), buffer, size);
            }, now) == 0 && now == attribute.value)
            continue; // a security label the new file got as it was made, say
        if (::fsetxattr(fd, attribute.name.constData(), attribute.value.constData(),
                std::size_t(attribute.value.size()), 0) != 0)
            return errno;
    }
    return 0;
}

int copyAccessList(int fd, const AttributeList& list)
{
    for (const Attribute& attribute : list.attributes)
        if (attribute.name == AccessList)
            return ::fsetxattr(fd, AccessList, attribute.value.constData(), std::size_t(attribute.value.size()), 0)
                    == 0
                ? 0
                : errno;
    if (::fremovexattr(fd, AccessList) == 0 || errno == ENODATA || errno == ENOTSUP)
        return 0;
    return errno;
}

mode_t newFileMode(const QByteArray& folder)
{
    QByteArray list;
    const QByteArray name = folder.isEmpty() ? QByteArray(".") : folder;
    if (readValue([&](void* buffer, std::size_t size) { return ::getxattr(name.constData(), DefaultList, buffer, size); },
            list)
        == 0)
        if (const std::optional<mode_t> bits = modeBitsOf(list))
            return 0666 & *bits;
    return 0666 & ~currentUmask();
}

} // namespace scriptfile::detail
