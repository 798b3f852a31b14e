#pragma once

// What a file has beyond its bytes, owner and mode: extended attributes, the access control list among
// them (system.posix_acl_access), for a save by rename to give the new file what the old one had. Private
// to the file layer.

#include <QByteArray>
#include <QList>

#include <sys/types.h>

namespace scriptfile::detail {

struct Attribute {
    QByteArray name;
    QByteArray value;
};

struct AttributeList {
    QList<Attribute> attributes;
    int error = 0; // the error number when they could not be read (ENOTSUP: the file system has none)
};

// The extended attributes of the file (not following a link) that this user may read.
AttributeList attributesOf(const QByteArray& name);

// Gives the open file every attribute in `list` but the access control list, which goes on after the mode
// (attributes it has already with the same value are left): 0, or the error number of the first that
// could not be set.
int copyAttributes(int fd, const AttributeList& list);

// Gives the open file the access control list in `list`, or takes away one it inherited from its folder
// when `list` has none, so that no one may do with the new file more than with the old: 0, or the error
// number. Set after the mode, since a mode change rewrites part of the list.
int copyAccessList(int fd, const AttributeList& list);

// The mode a file made in `folder` with 0666 gets: 0666 less the umask, or, when the folder has a default
// access control list, less what that list withholds from the owner, the group class and others.
mode_t newFileMode(const QByteArray& folder);

} // namespace scriptfile::detail
