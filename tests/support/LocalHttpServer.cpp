#include "support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wordlark::testing {

namespace {

bool sendAll(int socket, const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::send(socket, data, length, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    default: return "Status";
    }
}

}  // namespace

LocalHttpServer::LocalHttpServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("LocalHttpServer: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

LocalHttpServer::~LocalHttpServer() {
    stopping_ = true;  // ends a drip
    ::shutdown(listener_, SHUT_RDWR);  // wakes accept()
    thread_.join();
    ::close(listener_);
}

std::string LocalHttpServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LocalHttpServer::serve(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    routes_[path] = Route{200, std::move(body), {}, std::nullopt, {}};
}

void LocalHttpServer::answer(const std::string& path, int status) {
    std::lock_guard lock(mutex_);
    routes_[path] = Route{status, reason(status) + "\n", {}, std::nullopt, {}};
}

void LocalHttpServer::redirect(const std::string& path, std::string location) {
    std::lock_guard lock(mutex_);
    routes_[path] = Route{302, {}, std::move(location), std::nullopt, {}};
}

void LocalHttpServer::dropNextAfter(const std::string& path, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    routes_[path].dropAfter = bytes;
}

void LocalHttpServer::drip(const std::string& path, std::chrono::milliseconds pause) {
    std::lock_guard lock(mutex_);
    routes_[path].dripPause = pause;
}

std::vector<LocalHttpServer::Request> LocalHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LocalHttpServer::run() {
    while (true) {
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;  // shut down
        handle(client);
        ::close(client);
    }
}

void LocalHttpServer::handle(int client) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    Request request;
    auto firstSpace = head.find(' ');
    request.path = head.substr(firstSpace + 1, head.find(' ', firstSpace + 1) - firstSpace - 1);
    for (auto at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size();) {
        auto end = head.find("\r\n", at + 2);
        auto line = head.substr(at + 2, end - at - 2);
        if (strncasecmp(line.c_str(), "Range:", 6) == 0) request.range = line.substr(line.find_first_not_of(' ', 6));
        at = end;
    }

    Route route;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        auto found = routes_.find(request.path);
        if (found == routes_.end()) {
            route = Route{404, "Not Found\n", {}, std::nullopt, {}};
        } else {
            route = found->second;
            found->second.dropAfter.reset();
        }
    }

    std::string headers;
    std::string body = route.body;
    int status = route.status;
    if (status == 200 && request.range && request.range->rfind("bytes=", 0) == 0) {
        auto from = std::stoull(request.range->substr(6));
        auto size = route.body.size();
        if (from >= size) {
            status = 416;
            body.clear();
            headers += "Content-Range: bytes */" + std::to_string(size) + "\r\n";
        } else {
            status = 206;
            body = route.body.substr(from);
            headers += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/" +
                       std::to_string(size) + "\r\n";
        }
    }
    if (!route.location.empty()) headers += "Location: " + route.location + "\r\n";
    std::string response = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n" + headers +
                           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    if (!sendAll(client, response.data(), response.size())) return;
    auto length = route.dropAfter ? std::min(*route.dropAfter, body.size()) : body.size();
    if (route.dripPause.count() == 0) {
        sendAll(client, body.data(), length);
        return;
    }
    for (std::size_t at = 0; at < length && !stopping_; ++at) {
        if (!sendAll(client, body.data() + at, 1)) return;
        std::this_thread::sleep_for(route.dripPause);
    }
}

}  // namespace wordlark::testing
