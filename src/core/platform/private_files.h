#pragma once
// The files of the application are the user's alone. The settings file holds the sealed vault,
// old vaults, the sealed chat store, pool notes and account names, and the data folder holds the
// chat's attachments: another user of the machine who copies them can guess the password offline.
// So the process's umask is 077 from its first step (as the field's reference wallets set it),
// and the folders of the settings and the data are the user's alone: existing ones lose the
// group's and others' bits at start (what the user may do stays as the user set it). On
// Windows the folders of the user's profile are private already; nothing is done there.

#include <QString>
#include <QStringList>

namespace qm {

// Sets the process's umask to 077: every file and folder made from here on is the user's alone.
// The first step of main, before any file is written.
void keepFilesPrivate();

// The settings file's folder, the application's data location and the application folder: made
// when missing, and they and the settings file lose the group's and others' bits (a folder or
// file the user made read-only stays read-only). Needs the application
// object (the data location is named after it).
void tightenUserFolders();

// The same for the given folders and files (tests).
void tightenFolders(const QStringList &folders, const QStringList &files);

} // namespace qm
