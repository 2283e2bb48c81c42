#include "sprite_cache.h"

namespace qm {

const QImage *SpriteCache::find(std::uint64_t key)
{
    const auto at = _index.constFind(key);
    if (at == _index.cend())
        return nullptr;
    _order.splice(_order.begin(), _order, *at);
    return &_order.front().image;
}

const QImage &SpriteCache::insert(std::uint64_t key, QImage image)
{
    if (const auto at = _index.constFind(key); at != _index.cend()) {
        _bytes -= entryBytes((*at)->image.sizeInBytes());
        _order.erase(*at);
        _index.erase(at);
    }
    // Kept as its pixels alone: a picture that was painted on holds its paint engine (some
    // kilobytes, more than a small sprite's pixels) for as long as it lives, a copy does not.
    if (!image.isNull())
        image = image.copy();
    const qsizetype size = entryBytes(image.sizeInBytes());
    while (!_order.empty() && _bytes + size > _budget) {
        _bytes -= entryBytes(_order.back().image.sizeInBytes());
        _index.remove(_order.back().key);
        _order.pop_back();
    }
    _order.push_front({key, std::move(image)});
    _index.insert(key, _order.begin());
    _bytes += size;
    return _order.front().image;
}

void SpriteCache::clear()
{
    _order.clear();
    _index.clear();
    _bytes = 0;
}

} // namespace qm
