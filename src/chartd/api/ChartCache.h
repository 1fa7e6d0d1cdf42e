#pragma once

#include "chartd/api/ChartQuery.h"
#include "chartd/api/RenderedChart.h"

#include <array>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace chartd {

// Recently drawn charts, so that a chart asked for again (a client that regenerates, a page
// shown twice) is answered without drawing it again. Keys are the whole validated query, text,
// format and colours included, so a hit is always the chart that query draws. Least recently used charts go first
// once the cache holds more than its byte budget (keys, pictures and bookkeeping together).
// Thread-safe: entries are spread over independently locked shards.
class ChartCache {
public:
    // capacityBytes: 0 keeps nothing.
    explicit ChartCache(std::size_t capacityBytes);

    // The chart for the query, drawn with `draw` when not cached. Exceptions from `draw`
    // (BadRequest included) pass through and nothing is stored.
    RenderedChart get(const ChartQuery& query, const std::function<RenderedChart(const ChartQuery&)>& draw);

    std::size_t sizeBytes() const;  // what the entries take now, <= capacity
    std::size_t entries() const;

private:
    struct Entry {
        std::string key;
        std::size_t hash;  // of key, worked out once per request
        std::shared_ptr<const RenderedChart> chart;
    };
    // A key as the index sees it: the text and its hash, so that no lookup hashes the text again.
    struct KeyRef {
        std::string_view key;
        std::size_t hash;
        friend bool operator==(const KeyRef& a, const KeyRef& b) { return a.key == b.key; }
    };
    struct KeyRefHash {
        std::size_t operator()(const KeyRef& k) const noexcept { return k.hash; }
    };
    struct Shard {
        mutable std::mutex mutex;
        std::list<Entry> order;  // most recently used first
        std::unordered_map<KeyRef, std::list<Entry>::iterator, KeyRefHash> index;
        std::size_t bytes = 0;
    };
    static constexpr std::size_t kShards = 8;

    static std::string keyOf(const ChartQuery& query);
    static std::size_t costOf(const Entry& entry);

    std::size_t m_shardCapacity;
    std::array<Shard, kShards> m_shards;
};

}  // namespace chartd
