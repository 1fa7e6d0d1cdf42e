#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace chartd {

// Which handler a request reached, as metrics label it: never the path as the client sent it.
// CreateQrCode: goQR.me's /v1/create-qr-code/; QuickChartQr: QuickChart's /qr; Read: goQR.me's
// /v1/read-qr-code/; Page: the page for browsers at / and its files at /page/.
enum class RequestPath : std::uint8_t { Chart, Health, Metrics, CreateQrCode, QuickChartQr, Read, Page, Other };

// How reading an uploaded picture ended: codes found, none found, the upload refused (400), or no
// reader free or in time (503).
enum class ReadOutcome : std::uint8_t { Found, None, Refused, Busy };

// The counts the chart service keeps about itself, and their exposition in Prometheus's text
// format. Counting takes no lock: each thread counts into a shard of its own (relaxed atomics on
// cache lines that no other thread writes), and the exposition adds the shards up. Thread-safe.
class Metrics {
public:
    using Clock = std::chrono::steady_clock;

    // Figures kept elsewhere, read at each exposition.
    struct CacheFigures {
        std::size_t sizeBytes = 0;      // what the cached charts take now
        std::size_t capacityBytes = 0;  // the most they may take
    };
    struct ReadFigures {
        unsigned workers = 0;        // read workers there are (0: reading is off)
        unsigned busy = 0;           // of those, reading an upload now
        std::uint64_t waiting = 0;   // uploads received whole, waiting for a worker
        unsigned uploads = 0;        // uploads being received or read now
        unsigned maxUploads = 0;     // the most there may be at once
    };
    struct ListenFigures {
        std::uint64_t waiting = 0;  // connections in the listen queues, waiting to be taken in
        std::uint64_t refused = 0;  // connections the system turned away, the listen queues being full
    };

    // version: the build's version, as the build-info gauge gives it. maxConnections: the
    // connection cap, as a gauge beside the open connections.
    Metrics(std::string version, unsigned maxConnections);
    ~Metrics();
    Metrics(const Metrics&) = delete;
    Metrics& operator=(const Metrics&) = delete;

    // A request ended: status is the HTTP status of its answer, 0 when it ended without one;
    // took runs from its request line to the end of its answer.
    void countRequest(RequestPath path, unsigned status, Clock::duration took) noexcept;
    // A chart was drawn, which took `took`.
    void countRender(Clock::duration took) noexcept;
    // An upload was read (or refused, or found no reader), which took `took` from the end of its
    // body to its answer (for one refused from its headers: from its request line to the refusal).
    void countRead(ReadOutcome outcome, Clock::duration took) noexcept;
    // The chart cache was asked for a chart; hit: it held it.
    void countCacheLookup(bool hit) noexcept;
    void connectionOpened() noexcept;
    void connectionClosed() noexcept;
    // Connections open now: opened minus closed.
    std::int64_t openConnections() const noexcept;

    // Where the exposition reads the cache's, the listen queues' and the readers' figures (zero
    // while unset).
    // Set them before the exposition can run on another thread: they are not guarded.
    void readCacheFrom(std::function<CacheFigures()> reader);
    void readListenQueuesFrom(std::function<ListenFigures()> reader);
    void readReadersFrom(std::function<ReadFigures()> reader);

    // Every metric in the text exposition format 0.0.4, names starting with chartd_.
    std::string exposition() const;

private:
    struct Shard;
    Shard& shard() const noexcept;

    const std::string m_version;
    const unsigned m_maxConnections;
    std::unique_ptr<Shard[]> m_shards;
    std::function<CacheFigures()> m_cache;
    std::function<ListenFigures()> m_listenQueues;
    std::function<ReadFigures()> m_readers;
};

}  // namespace chartd
