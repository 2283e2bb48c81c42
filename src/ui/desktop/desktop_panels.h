#pragma once
// The desktop shell's table of ten panels. A row names the panel (its id is also its key in the
// layout file), how it looks (title, HudIcon name, accent), the brain-map node a summon pulses, the
// words that summon it by voice, and which QML bodies show it: `body` for the full window,
// `tileBody` for the compact tile of the overview (empty: the full body). `rows` and `tileRows`
// are the list lengths the chain panels get; 0 leaves a body's own default.

#include <QRgb>
#include <QString>
#include <QStringList>

#include <vector>

namespace qm {

struct PDef {
    QString id;
    QString title;
    QString group;
    QString icon;
    QRgb accent = 0;
    QStringList keywords;
    QString body;
    int rows = 0;
    QString tileBody;
    int tileRows = 0;
    // Settings-style: 540 wide (not 480) when zoomed; its body lays out its own scrolling.
    bool wide = false;
    // The body scrolls itself and is not put in a scroll view.
    bool scrolls = false;
};

// The ten rows, made on first use and never changed.
const std::vector<PDef> &kPanels();

// The row of `id`; every id the shell stores is a row's, so only a foreign id (from a file, from
// QML) can miss: that gives nullptr, and callers check before storing.
const PDef *findPanel(const QString &id);

// The arrangement's sort key: the place of `accent` in its list of accents, 7 when it is not there.
int rank(QRgb accent);

} // namespace qm
