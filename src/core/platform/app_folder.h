#pragma once
// The application folder: where the desktop layout and the node key file live. On Windows it is
// "C:\ORVANE_SYSTEM"; elsewhere "ORVANE_SYSTEM" in the application's data location. The
// environment variable QM_APP_FOLDER moves it (a setting); tests put a temporary folder in place
// with AppFolder::Override. Paths use "/" separators, as Qt's file classes take them.

#include <QString>

namespace qm {

class AppFolder {
public:
    AppFolder() = delete;

    // The folder in use: an override, else QM_APP_FOLDER when set and not empty, else the default.
    static QString path();
    // "C:/ORVANE_SYSTEM" on Windows; QStandardPaths::AppDataLocation + "/ORVANE_SYSTEM" elsewhere.
    static QString defaultPath();

    // A file inside the folder; `relative` is a fixed name of the system, "/"-separated
    // ("hud_layout.json", "apps/Quenmark/keys/network.key").
    static QString file(const QString &relative);
    // "hud_layout.json": the desktop layout.
    static QString hudLayoutFile();
    // "apps/Quenmark/keys/network.key": the node key file.
    static QString nodeKeyFile();

    class Override {
    public:
        explicit Override(QString folder);
        ~Override();
        Override(const Override &) = delete;
        Override &operator=(const Override &) = delete;

    private:
        Override *_previous;
        QString _folder;
        friend class AppFolder;
    };
};

} // namespace qm
