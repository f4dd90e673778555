/*
 * Answers DNS queries over UDP from a fixed table of names, on a thread of its own that starts
 * only if the socket could be bound. serve() receives datagrams, answer() records each well-formed
 * question and builds the reply, and serve() sends it back. The recorded names are shared with the
 * test's thread under mutex_. The destructor sets stop_ and joins the thread before it closes the
 * socket.
 */
#include "dns_stub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cctype>

namespace ruvo::test {
namespace {

constexpr int kHeader = 12;
constexpr unsigned kTypeA = 1;

int bindUdp(const std::string& address) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(53);
  if (::inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The question's name as dotted labels, and where the question's type starts; 0 when malformed.
std::size_t readName(const std::string& message, std::string& name) {
  // Labels are length-prefixed and a zero byte closes the name: 3 "foo" 2 "id" 0 takes 8 bytes
  // after the header, so the name is "foo.id" and the type starts at 20.
  std::size_t at = kHeader;
  while (at < message.size()) {
    const auto length = static_cast<unsigned char>(message[at++]);
    // The type and class, two bytes each, must still follow, so answer() can read and copy them
    // without another check.
    if (length == 0) return at + 4 <= message.size() ? at : 0;
    if (length > 63 || at + length > message.size()) return 0;
    if (!name.empty()) name += '.';
    for (std::size_t i = 0; i < length; ++i) {
      // Lower case matches the keys of names_, whatever case the client used.
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(message[at + i])));
    }
    at += length;
  }
  return 0;
}

void put16(std::string& out, unsigned value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

}  // namespace

DnsStub::DnsStub(const std::string& address, std::map<std::string, std::string> names)
    : names_(std::move(names)), fd_(bindUdp(address)) {
  if (fd_ >= 0) thread_ = std::thread([this] { serve(); });
}

DnsStub::DnsStub(const std::string& address, bool silent) : silent_(silent), fd_(bindUdp(address)) {
  if (fd_ >= 0) thread_ = std::thread([this] { serve(); });
}

DnsStub::~DnsStub() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> DnsStub::queries() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return queries_;
}

// The reply to one query: the question repeated, and an A record where the name is known and an
// A record was asked for; NXDOMAIN for an unknown name.
std::string DnsStub::answer(const std::string& query) {
  std::string name;
  const std::size_t typeAt = readName(query, name);
  if (typeAt == 0) return {};
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    queries_.push_back(name);
  }
  if (silent_) return {};
  const unsigned type = (static_cast<unsigned char>(query[typeAt]) << 8) |
                        static_cast<unsigned char>(query[typeAt + 1]);
  const auto known = names_.find(name);
  in_addr address{};
  const bool withRecord = known != names_.end() && type == kTypeA &&
                          ::inet_pton(AF_INET, known->second.c_str(), &address) == 1;
  std::string reply = query.substr(0, 2);  // the query's id
  const bool recursionDesired = (static_cast<unsigned char>(query[2]) & 0x01) != 0;
  reply += static_cast<char>(0x84 | (recursionDesired ? 0x01 : 0x00));  // a reply, authoritative
  reply += static_cast<char>(0x80 | (known == names_.end() ? 3 : 0));   // recursion; NXDOMAIN
  // Four counts follow: questions, answers, authority records and additional records.
  put16(reply, 1);
  // A known name asked for with another type, such as AAAA, gets no error and no record: the name
  // exists, but has no such data.
  put16(reply, withRecord ? 1 : 0);
  put16(reply, 0);
  put16(reply, 0);
  reply += query.substr(kHeader, typeAt + 4 - kHeader);
  if (withRecord) {
    // The top two bits mark a pointer and the rest is an offset: 0xC00C refers to the name at byte
    // 12.
    put16(reply, 0xC000 | kHeader);  // the question's name
    put16(reply, kTypeA);
    put16(reply, 1);  // IN
    put16(reply, 0);
    put16(reply, 60);  // seconds to keep it
    put16(reply, 4);
    // inet_pton() left the address in network byte order, so its bytes are copied as they stand.
    reply.append(reinterpret_cast<const char*>(&address), 4);
  }
  return reply;
}

void DnsStub::serve() {
  std::array<char, 1500> buffer{};
  while (!stop_) {
    pollfd waiting{fd_, POLLIN, 0};
    // The timeout lets the loop look at stop_ again even when no query comes.
    if (::poll(&waiting, 1, 50) <= 0) continue;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t got = ::recvfrom(fd_, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
    // This also drops a failed read (-1) and ensures that answer() has a whole header to read
    // from.
    if (got < kHeader) continue;
    const std::string reply = answer(std::string(buffer.data(), static_cast<std::size_t>(got)));
    if (!reply.empty()) {
      ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from),
               fromLength);
    }
  }
}

}  // namespace ruvo::test
