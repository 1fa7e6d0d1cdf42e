#include "chartd/ops/Metrics.h"

#include <array>
#include <charconv>
#include <string_view>

namespace chartd {
namespace {

using Nanoseconds = std::chrono::nanoseconds;

constexpr std::size_t kPaths = 8;
constexpr std::array<std::string_view, kPaths> kPathLabels = {"/chart", "/healthz", "/metrics", "/v1/create-qr-code/",
                                                              "/qr", "/v1/read-qr-code", "/", "other"};

// Every status chartd or libmicrohttpd answers with; anything else counts as "other".
constexpr std::array<unsigned, 15> kStatuses = {200, 304, 400, 404, 405, 408, 413, 414, 415, 417, 431, 500, 501, 503, 505};
constexpr std::size_t kOtherStatus = kStatuses.size();
constexpr std::size_t kNoAnswer = kStatuses.size() + 1;
constexpr std::size_t kStatusSlots = kStatuses.size() + 2;

// Histogram bucket bounds: the label as exposed and the bound in nanoseconds.
struct Bound {
    std::string_view label;
    std::int64_t nanoseconds;
};

// From a cached answer (tens of microseconds) to the request deadline (30 s).
constexpr std::array<Bound, 17> kRequestBounds = {{
    {"0.0001", 100'000}, {"0.00025", 250'000}, {"0.0005", 500'000}, {"0.001", 1'000'000},
    {"0.0025", 2'500'000}, {"0.005", 5'000'000}, {"0.01", 10'000'000}, {"0.025", 25'000'000},
    {"0.05", 50'000'000}, {"0.1", 100'000'000}, {"0.25", 250'000'000}, {"0.5", 500'000'000},
    {"1", 1'000'000'000}, {"2.5", 2'500'000'000}, {"5", 5'000'000'000}, {"10", 10'000'000'000},
    {"30", 30'000'000'000},
}};

// From a small symbol (about 10 microseconds) to the largest at 1000 x 1000 pixels.
constexpr std::array<Bound, 13> kRenderBounds = {{
    {"0.00001", 10'000}, {"0.000025", 25'000}, {"0.00005", 50'000}, {"0.0001", 100'000},
    {"0.00025", 250'000}, {"0.0005", 500'000}, {"0.001", 1'000'000}, {"0.0025", 2'500'000},
    {"0.005", 5'000'000}, {"0.01", 10'000'000}, {"0.025", 25'000'000}, {"0.05", 50'000'000},
    {"0.1", 100'000'000},
}};

// Reading an upload: from a small picture (about a millisecond) to the read deadline and beyond.
constexpr std::array<Bound, 12> kReadBounds = {{
    {"0.001", 1'000'000}, {"0.0025", 2'500'000}, {"0.005", 5'000'000}, {"0.01", 10'000'000},
    {"0.025", 25'000'000}, {"0.05", 50'000'000}, {"0.1", 100'000'000}, {"0.25", 250'000'000},
    {"0.5", 500'000'000}, {"1", 1'000'000'000}, {"2.5", 2'500'000'000}, {"10", 10'000'000'000},
}};
constexpr std::size_t kReadOutcomes = 4;
constexpr std::array<std::string_view, kReadOutcomes> kReadOutcomeLabels = {"found", "none", "refused", "busy"};

using Counter = std::atomic<std::uint64_t>;

void add(Counter& counter, std::uint64_t amount = 1) noexcept
{
    counter.fetch_add(amount, std::memory_order_relaxed);
}

template <std::size_t N>
struct Histogram {
    std::array<Counter, N + 1> buckets{};  // per bucket, not cumulative; the last one above every bound
    Counter sumNanoseconds{0};

    void observe(const std::array<Bound, N>& bounds, Nanoseconds took) noexcept
    {
        const std::int64_t ns = took.count() < 0 ? 0 : took.count();
        std::size_t bucket = 0;
        while (bucket < N && ns > bounds[bucket].nanoseconds)
            ++bucket;
        add(buckets[bucket]);
        add(sumNanoseconds, std::uint64_t(ns));
    }
};

// The 13 shards spread a few threads over distinct cache lines; threads beyond that share.
constexpr std::size_t kShards = 13;

std::size_t statusSlot(unsigned status)
{
    if (status == 0)
        return kNoAnswer;
    for (std::size_t i = 0; i < kStatuses.size(); ++i) {
        if (kStatuses[i] == status)
            return i;
    }
    return kOtherStatus;
}

std::uint64_t load(const Counter& counter)
{
    return counter.load(std::memory_order_relaxed);
}

// Builds the exposition text.
class Exposition {
public:
    void family(std::string_view name, std::string_view type, std::string_view help)
    {
        m_text.append("# HELP ").append(name).append(" ").append(help).append("\n");
        m_text.append("# TYPE ").append(name).append(" ").append(type).append("\n");
    }
    // name{labels} value; labels already written as name="value" pairs, or empty.
    void sample(std::string_view name, std::string_view labels, std::uint64_t value)
    {
        start(name, labels);
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        m_text.append(digits, end).append("\n");
    }
    void sample(std::string_view name, std::string_view labels, double value)
    {
        start(name, labels);
        char digits[32];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        m_text.append(digits, end).append("\n");
    }
    std::string take() { return std::move(m_text); }

private:
    void start(std::string_view name, std::string_view labels)
    {
        m_text.append(name);
        if (!labels.empty())
            m_text.append("{").append(labels).append("}");
        m_text.append(" ");
    }
    std::string m_text;
};

std::string label(std::string_view name, std::string_view value)
{
    return std::string(name) + "=\"" + std::string(value) + "\"";
}

template <std::size_t N>
void writeHistogram(Exposition& out, std::string_view name, const std::string& labels,
                    const std::array<Bound, N>& bounds, const std::array<std::uint64_t, N + 1>& counts,
                    std::uint64_t sumNanoseconds)
{
    const std::string bucket = std::string(name) + "_bucket";
    const std::string prefix = labels.empty() ? std::string() : labels + ",";
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < N; ++i) {
        cumulative += counts[i];
        out.sample(bucket, prefix + label("le", bounds[i].label), cumulative);
    }
    cumulative += counts[N];
    out.sample(bucket, prefix + label("le", "+Inf"), cumulative);
    out.sample(std::string(name) + "_sum", labels, double(sumNanoseconds) / 1e9);
    out.sample(std::string(name) + "_count", labels, cumulative);
}

}  // namespace

struct alignas(64) Metrics::Shard {
    std::array<std::array<Counter, kStatusSlots>, kPaths> requests{};
    std::array<Histogram<kRequestBounds.size()>, kPaths> requestDuration{};
    Histogram<kRenderBounds.size()> renderDuration{};
    std::array<Counter, kReadOutcomes> reads{};
    Histogram<kReadBounds.size()> readDuration{};
    Counter cacheHits{0};
    Counter cacheMisses{0};
    Counter connectionsOpened{0};
    Counter connectionsClosed{0};
};

Metrics::Metrics(std::string version, unsigned maxConnections)
    : m_version(std::move(version)), m_maxConnections(maxConnections), m_shards(new Shard[kShards])
{
}

Metrics::~Metrics() = default;

Metrics::Shard& Metrics::shard() const noexcept
{
    static std::atomic<std::size_t> nextShard{0};
    thread_local const std::size_t mine = nextShard.fetch_add(1, std::memory_order_relaxed) % kShards;
    return m_shards[mine];
}

void Metrics::countRequest(RequestPath path, unsigned status, Clock::duration took) noexcept
{
    Shard& counts = shard();
    const auto index = std::size_t(path);
    add(counts.requests[index][statusSlot(status)]);
    counts.requestDuration[index].observe(kRequestBounds, std::chrono::duration_cast<Nanoseconds>(took));
}

void Metrics::countRender(Clock::duration took) noexcept
{
    shard().renderDuration.observe(kRenderBounds, std::chrono::duration_cast<Nanoseconds>(took));
}

void Metrics::countRead(ReadOutcome outcome, Clock::duration took) noexcept
{
    Shard& counts = shard();
    add(counts.reads[std::size_t(outcome)]);
    counts.readDuration.observe(kReadBounds, std::chrono::duration_cast<Nanoseconds>(took));
}

void Metrics::countCacheLookup(bool hit) noexcept
{
    Shard& counts = shard();
    add(hit ? counts.cacheHits : counts.cacheMisses);
}

void Metrics::connectionOpened() noexcept
{
    add(shard().connectionsOpened);
}

void Metrics::connectionClosed() noexcept
{
    add(shard().connectionsClosed);
}

std::int64_t Metrics::openConnections() const noexcept
{
    std::int64_t open = 0;
    for (std::size_t s = 0; s < kShards; ++s)
        open += std::int64_t(load(m_shards[s].connectionsOpened)) - std::int64_t(load(m_shards[s].connectionsClosed));
    return open;
}

void Metrics::readCacheFrom(std::function<CacheFigures()> reader)
{
    m_cache = std::move(reader);
}

void Metrics::readListenQueuesFrom(std::function<ListenFigures()> reader)
{
    m_listenQueues = std::move(reader);
}

void Metrics::readReadersFrom(std::function<ReadFigures()> reader)
{
    m_readers = std::move(reader);
}

std::string Metrics::exposition() const
{
    // Add the shards up first, so that each family is written from one consistent sum.
    std::array<std::array<std::uint64_t, kStatusSlots>, kPaths> requests{};
    std::array<std::array<std::uint64_t, kRequestBounds.size() + 1>, kPaths> requestBuckets{};
    std::array<std::uint64_t, kPaths> requestSums{};
    std::array<std::uint64_t, kRenderBounds.size() + 1> renderBuckets{};
    std::uint64_t renderSum = 0;
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::array<std::uint64_t, kReadOutcomes> reads{};
    std::array<std::uint64_t, kReadBounds.size() + 1> readBuckets{};
    std::uint64_t readSum = 0;
    for (std::size_t s = 0; s < kShards; ++s) {
        const Shard& shard = m_shards[s];
        for (std::size_t p = 0; p < kPaths; ++p) {
            for (std::size_t i = 0; i < kStatusSlots; ++i)
                requests[p][i] += load(shard.requests[p][i]);
            for (std::size_t b = 0; b < requestBuckets[p].size(); ++b)
                requestBuckets[p][b] += load(shard.requestDuration[p].buckets[b]);
            requestSums[p] += load(shard.requestDuration[p].sumNanoseconds);
        }
        for (std::size_t b = 0; b < renderBuckets.size(); ++b)
            renderBuckets[b] += load(shard.renderDuration.buckets[b]);
        renderSum += load(shard.renderDuration.sumNanoseconds);
        hits += load(shard.cacheHits);
        misses += load(shard.cacheMisses);
        for (std::size_t o = 0; o < kReadOutcomes; ++o)
            reads[o] += load(shard.reads[o]);
        for (std::size_t b = 0; b < readBuckets.size(); ++b)
            readBuckets[b] += load(shard.readDuration.buckets[b]);
        readSum += load(shard.readDuration.sumNanoseconds);
    }
    const CacheFigures cache = m_cache ? m_cache() : CacheFigures{};
    const ListenFigures listen = m_listenQueues ? m_listenQueues() : ListenFigures{};
    const ReadFigures readers = m_readers ? m_readers() : ReadFigures{};
    const std::int64_t open = openConnections();

    Exposition out;
    out.family("chartd_build_info", "gauge", "The running chartd's version, as a label; the value is always 1.");
    out.sample("chartd_build_info", label("version", m_version), std::uint64_t(1));

    out.family("chartd_requests_total", "counter",
               "Requests answered, by the handler they reached and the HTTP status code of the answer.");
    for (std::size_t p = 0; p < kPaths; ++p) {
        for (std::size_t i = 0; i <= kOtherStatus; ++i) {
            if (requests[p][i] == 0)
                continue;
            const std::string code = i == kOtherStatus ? "other" : std::to_string(kStatuses[i]);
            out.sample("chartd_requests_total", label("path", kPathLabels[p]) + "," + label("code", code), requests[p][i]);
        }
    }
    out.family("chartd_requests_unanswered_total", "counter",
               "Requests that ended before an answer was sent: the client left, a time-out cut them, or chartd stopped.");
    for (std::size_t p = 0; p < kPaths; ++p) {
        if (requests[p][kNoAnswer] != 0)
            out.sample("chartd_requests_unanswered_total", label("path", kPathLabels[p]), requests[p][kNoAnswer]);
    }

    out.family("chartd_request_duration_seconds", "histogram",
               "Time from a request's first line to the end of its answer, by the handler it reached.");
    for (std::size_t p = 0; p < kPaths; ++p) {
        std::uint64_t count = 0;
        for (std::uint64_t c : requestBuckets[p])
            count += c;
        if (count != 0) {
            writeHistogram(out, "chartd_request_duration_seconds", label("path", kPathLabels[p]), kRequestBounds,
                           requestBuckets[p], requestSums[p]);
        }
    }
    out.family("chartd_render_duration_seconds", "histogram",
               "Time to draw a chart that was not in the cache: encoding and PNG writing.");
    writeHistogram(out, "chartd_render_duration_seconds", {}, kRenderBounds, renderBuckets, renderSum);

    out.family("chartd_chart_cache_hits_total", "counter", "Chart requests answered from the cache of drawn charts.");
    out.sample("chartd_chart_cache_hits_total", {}, hits);
    out.family("chartd_chart_cache_misses_total", "counter", "Chart requests that had to be drawn.");
    out.sample("chartd_chart_cache_misses_total", {}, misses);
    out.family("chartd_chart_cache_size_bytes", "gauge", "Memory the cached charts take, keys and bookkeeping included.");
    out.sample("chartd_chart_cache_size_bytes", {}, std::uint64_t(cache.sizeBytes));
    out.family("chartd_chart_cache_capacity_bytes", "gauge", "The most memory the cached charts may take.");
    out.sample("chartd_chart_cache_capacity_bytes", {}, std::uint64_t(cache.capacityBytes));

    out.family("chartd_reads_total", "counter",
               "Uploaded pictures read, by outcome: codes found, none found, refused (400), no reader free or in time (503).");
    for (std::size_t o = 0; o < kReadOutcomes; ++o)
        out.sample("chartd_reads_total", label("outcome", kReadOutcomeLabels[o]), reads[o]);
    out.family("chartd_read_duration_seconds", "histogram",
               "Time to read an upload, from the end of its body to its answer, waiting for a reader included.");
    writeHistogram(out, "chartd_read_duration_seconds", {}, kReadBounds, readBuckets, readSum);
    out.family("chartd_read_workers", "gauge", "Worker processes that read uploaded pictures (0: reading is off).");
    out.sample("chartd_read_workers", {}, std::uint64_t(readers.workers));
    out.family("chartd_read_workers_busy", "gauge", "Read workers reading an upload now.");
    out.sample("chartd_read_workers_busy", {}, std::uint64_t(readers.busy));
    out.family("chartd_read_uploads_waiting", "gauge", "Uploads received whole, waiting for a read worker.");
    out.sample("chartd_read_uploads_waiting", {}, readers.waiting);
    out.family("chartd_read_uploads", "gauge", "Uploads being received or read now.");
    out.sample("chartd_read_uploads", {}, std::uint64_t(readers.uploads));
    out.family("chartd_read_uploads_max", "gauge", "The most uploads received or read at once; more are answered 503.");
    out.sample("chartd_read_uploads_max", {}, std::uint64_t(readers.maxUploads));

    out.family("chartd_connections_open", "gauge", "Client connections open now.");
    out.sample("chartd_connections_open", {}, std::uint64_t(open < 0 ? 0 : open));
    out.family("chartd_connections_max", "gauge", "The most client connections served at once; more wait in the listen queue.");
    out.sample("chartd_connections_max", {}, std::uint64_t(m_maxConnections));
    out.family("chartd_connections_waiting", "gauge",
               "Connections in the listen queue, waiting for chartd to take them in.");
    out.sample("chartd_connections_waiting", {}, listen.waiting);
    out.family("chartd_connections_refused_total", "counter",
               "Connection attempts the system turned away because chartd's listen queue was full.");
    out.sample("chartd_connections_refused_total", {}, listen.refused);
    return out.take();
}

}  // namespace chartd
