#pragma once
// A nameserver for tests, on a loopback address at port 53 (resolv.conf names no port; binding it
// needs root): it answers A queries for the names it was given and says every other name does not
// exist, or it is silent, a socket that reads every query and never answers. It records what was
// asked. Destruction stops it.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ruvo::test {

class DnsStub {
 public:
  /// `names`: lower-case names without the final dot, each to its IPv4 address.
  DnsStub(const std::string& address, std::map<std::string, std::string> names);
  /// A nameserver that never answers.
  static constexpr bool kSilent = true;
  DnsStub(const std::string& address, bool silent);
  ~DnsStub();
  DnsStub(const DnsStub&) = delete;
  DnsStub& operator=(const DnsStub&) = delete;

  bool ready() const { return fd_ >= 0; }
  /// The names asked for (A and AAAA alike), in order, without the final dot.
  std::vector<std::string> queries() const;

 private:
  void serve();
  std::string answer(const std::string& query);

  std::map<std::string, std::string> names_;
  bool silent_ = false;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> queries_;
  std::thread thread_;
};

}  // namespace ruvo::test
