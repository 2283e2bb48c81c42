#pragma once
// Pictures a painter made once and draws again, kept by key up to a number of bytes: the least
// recently drawn go first. A painter that makes its sprites from outside data (a node's colour and
// drawn size) keeps them bounded so, whatever the data: the keys it asks for may be without end,
// the memory they hold is not.

#include <QHash>
#include <QImage>

#include <cstdint>
#include <list>

namespace qm {

class SpriteCache {
public:
    explicit SpriteCache(qsizetype budget) : _budget(budget) {}

    // The picture of `key`, marked as just used; none when it is not kept.
    const QImage *find(std::uint64_t key);
    // Keeps the picture (one larger than the whole budget is kept alone), letting the least
    // recently used ones go until the rest fits. The reference holds until the next insert.
    const QImage &insert(std::uint64_t key, QImage image);
    void clear();

    // What an entry holds besides its pixels: the image's own record and the heap blocks of the
    // pixels, the list's node and the index's entry. Counted with the pixels, so that many tiny
    // pictures cannot hold many times the budget (a 2 x 2 picture is 16 bytes of pixels in about
    // 300 bytes of memory).
    static constexpr qsizetype kEntryOverhead = 320;
    // What a picture of that many pixel bytes counts for.
    static constexpr qsizetype entryBytes(qsizetype pixelBytes) { return pixelBytes + kEntryOverhead; }

    // What the entries count for, overhead included.
    qsizetype bytes() const { return _bytes; }
    qsizetype budget() const { return _budget; }
    qsizetype count() const { return _index.size(); }

private:
    struct Entry {
        std::uint64_t key;
        QImage image;
    };
    std::list<Entry> _order;   // the most recently used first
    QHash<std::uint64_t, std::list<Entry>::iterator> _index;
    qsizetype _bytes = 0;
    qsizetype _budget;
};

} // namespace qm
