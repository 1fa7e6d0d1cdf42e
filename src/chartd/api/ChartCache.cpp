#include "chartd/api/ChartCache.h"

#include <algorithm>

namespace chartd {
namespace {

// Per entry: list node, hash node and the chart's own strings, roughly.
constexpr std::size_t kEntryOverhead = 160;

}  // namespace

ChartCache::ChartCache(std::size_t capacityBytes) : m_shardCapacity(capacityBytes / kShards)
{
    // Room for the entries a full shard holds at a typical chart's size, so that the index does not
    // grow step by step while the cache fills.
    constexpr std::size_t kTypicalEntry = 1024;
    constexpr std::size_t kMostBuckets = 1 << 16;
    for (Shard& shard : m_shards)
        shard.index.reserve(std::min(m_shardCapacity / kTypicalEntry, kMostBuckets));
}

std::string ChartCache::keyOf(const ChartQuery& query)
{
    std::string key;
    key.reserve(query.text.size() + 48);
    key += std::to_string(query.width);
    key += 'x';
    key += std::to_string(query.height);
    key += levelName(query.level);
    key += std::to_string(query.margin);
    if (query.marginPixels != 0) {
        key += '+';
        key += std::to_string(query.marginPixels);
    }
    key += charsetName(query.charset);
    key += formatName(query.format);
    if (!query.colours.isDefault()) {
        key += hexColour(query.colours.background);
        key += '/';
        key += hexColour(query.colours.modules);
    }
    key += '|';
    key += query.text;
    return key;
}

std::size_t ChartCache::costOf(const Entry& entry)
{
    return entry.key.size() + entry.chart->body.size() + entry.chart->etag.size() + kEntryOverhead;
}

RenderedChart ChartCache::get(const ChartQuery& query, const std::function<RenderedChart(const ChartQuery&)>& draw)
{
    if (m_shardCapacity == 0)
        return draw(query);
    std::string key = keyOf(query);
    const std::size_t hash = std::hash<std::string_view>{}(key);
    Shard& shard = m_shards[hash % kShards];
    {
        const std::lock_guard lock(shard.mutex);
        if (const auto found = shard.index.find(KeyRef{key, hash}); found != shard.index.end()) {
            shard.order.splice(shard.order.begin(), shard.order, found->second);
            return *found->second->chart;
        }
    }

    auto chart = std::make_shared<const RenderedChart>(draw(query));
    Entry entry{std::move(key), hash, chart};
    const std::size_t cost = costOf(entry);
    if (cost > m_shardCapacity)
        return *chart;
    const std::lock_guard lock(shard.mutex);
    shard.order.push_front(std::move(entry));
    const Entry& added = shard.order.front();
    // Another thread may have drawn the same chart meanwhile: then the first one stays.
    if (!shard.index.try_emplace(KeyRef{added.key, added.hash}, shard.order.begin()).second) {
        shard.order.pop_front();
        return *chart;
    }
    shard.bytes += cost;
    while (shard.bytes > m_shardCapacity) {
        const Entry& last = shard.order.back();
        shard.bytes -= costOf(last);
        shard.index.erase(KeyRef{last.key, last.hash});
        shard.order.pop_back();
    }
    return *chart;
}

std::size_t ChartCache::sizeBytes() const
{
    std::size_t total = 0;
    for (const Shard& shard : m_shards) {
        const std::lock_guard lock(shard.mutex);
        total += shard.bytes;
    }
    return total;
}

std::size_t ChartCache::entries() const
{
    std::size_t total = 0;
    for (const Shard& shard : m_shards) {
        const std::lock_guard lock(shard.mutex);
        total += shard.order.size();
    }
    return total;
}

}  // namespace chartd
