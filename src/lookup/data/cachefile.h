// SPDX-License-Identifier: MIT
#pragma once

// The cache files (the fetched RDAP bootstrap, IANA's referrals): written so that no link
// in the cache folder is ever written through, from a folder no other user can point
// elsewhere.

#include <QByteArray>
#include <QString>

namespace registries {

// Whether the cache folder may be read and written: not a symbolic link that another user
// owns (one that would send this user's writes, as root any file's, where that user chose).
// A link of the user's own, or root's, is followed; a missing folder is usable. Else false
// and *error.
bool cacheFolderUsable(const QString& folder, QString* error);

// Replaces path with bytes: a new file written beside it and renamed over it, so that a
// reader sees the old content or the new, and a symbolic link at path is itself replaced,
// never the file it points to. The folder is made when missing and refused as above. On
// failure sets *error to "<path>: <why>" and leaves path as it was.
bool writeCacheFile(const QString& path, const QByteArray& bytes, QString* error);

} // namespace registries
