#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for download tests. It serves bodies
// from memory (with "Range: bytes=N-" requests answered 206), answers given
// status codes, redirects, and can cut a response short to imitate a
// dropped connection, or drip a body out slowly. One connection at a time,
// each closed after its response. Configure it before the client starts;
// requests are recorded.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace wordlark::testing {

class LocalHttpServer {
public:
    struct Request {
        std::string path;
        std::optional<std::string> range;  // the Range header, when sent
    };

    // Binds a free port on 127.0.0.1 and starts serving.
    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string baseUrl() const;

    void serve(const std::string& path, std::string body);
    void answer(const std::string& path, int status);
    void redirect(const std::string& path, std::string location);
    // The next response for `path` announces its full length but stops
    // after `bytes` bytes of body and closes the connection.
    void dropNextAfter(const std::string& path, std::size_t bytes);
    // Responses for `path` send their body one byte at a time, `pause`
    // apart (a server that drips), until done or the client goes away.
    void drip(const std::string& path, std::chrono::milliseconds pause);

    std::vector<Request> requests() const;

private:
    struct Route {
        int status = 200;
        std::string body;
        std::string location;
        std::optional<std::size_t> dropAfter;
        std::chrono::milliseconds dripPause{0};
    };
    void run();
    void handle(int client);

    int listener_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::vector<Request> requests_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace wordlark::testing
