// A tiny DNS server on a loopback UDP port for tests: answers A queries for the names it knows
// with their address, AAAA queries with no data and other names with NXDOMAIN. A silent
// responder receives queries and never answers, like a dead server.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

struct DnsResponder {
  using Names = std::map<std::string, std::string>;
  explicit DnsResponder(Names names, bool silent = false)
      : names_(std::move(names)), silent_(silent) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { loop(); });
  }
  DnsResponder(const DnsResponder&) = delete;
  DnsResponder& operator=(const DnsResponder&) = delete;
  ~DnsResponder() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  int Queries() const { return queries_; }

 private:
  void loop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      unsigned char buf[512];
      sockaddr_in from{};
      socklen_t flen = sizeof from;
      ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &flen);
      if (n < 12) continue;
      queries_++;
      if (silent_) continue;
      // Question: labels, then type and class.
      size_t i = 12;
      std::string name;
      while (i < size_t(n) && buf[i] != 0) {
        size_t l = buf[i++];
        if (i + l > size_t(n)) break;
        if (!name.empty()) name += '.';
        name.append(reinterpret_cast<char*>(buf + i), l);
        i += l;
      }
      size_t qend = i + 5;
      if (qend > size_t(n)) continue;
      int qtype = buf[i + 1] << 8 | buf[i + 2];
      std::string out(reinterpret_cast<char*>(buf), qend);
      out[2] = char(0x81 | (buf[2] & 0x01));  // QR, RD copied
      out[3] = char(0x80);                    // RA, NOERROR
      out[6] = out[7] = out[8] = out[9] = out[10] = out[11] = 0;
      auto it = names_.find(name);
      if (it == names_.end()) {
        out[3] = char(0x83);  // NXDOMAIN
      } else if (qtype == 1) {
        out[7] = 1;
        in_addr ip{};
        inet_pton(AF_INET, it->second.c_str(), &ip);
        const unsigned char rr[] = {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
        out.append(reinterpret_cast<const char*>(rr), sizeof rr);
        out.append(reinterpret_cast<const char*>(&ip), 4);
      }
      sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), flen);
    }
  }

  Names names_;
  bool silent_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> queries_{0};
  std::thread thread_;
};
