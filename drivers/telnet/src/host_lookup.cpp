// Host-name lookups through glibc's asynchronous resolver.
#include "telnet/host_lookup.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace telnet {

namespace {

struct Request {
  std::string host;
  addrinfo hints{};
  gaicb cb{};
};

// Requests given up while the resolver still works on them: freed once it is done with them.
struct Abandoned {
  std::mutex mu;
  std::vector<Request*> list;
  void reap() {
    for (size_t i = 0; i < list.size();) {
      if (gai_error(&list[i]->cb) == EAI_INPROGRESS) {
        ++i;
        continue;
      }
      if (list[i]->cb.ar_result) freeaddrinfo(list[i]->cb.ar_result);
      delete list[i];
      list[i] = list.back();
      list.pop_back();
    }
  }
};

// When the plug-in is unloaded (or the process ends), lookups still under way get a short while
// to finish, so their requests are freed rather than left behind with nothing pointing at them.
struct AbandonedAtExit : Abandoned {
  ~AbandonedAtExit() {
    std::lock_guard<std::mutex> lock(mu);
    for (int round = 0; round < 40 && !list.empty(); ++round) {
      reap();
      if (list.empty()) break;
      std::vector<const gaicb*> waiting;
      for (Request* r : list) waiting.push_back(&r->cb);
      timespec step{0, 50 * 1000 * 1000};
      gai_suspend(waiting.data(), int(waiting.size()), &step);
    }
    reap();
  }
};

Abandoned& abandoned() {
  static AbandonedAtExit a;
  return a;
}

class ResolverLookup final : public HostLookup {
 public:
  explicit ResolverLookup(Request* r) : r_(r) {}
  ~ResolverLookup() override {
    if (!r_) return;
    Abandoned& a = abandoned();
    std::lock_guard<std::mutex> lock(a.mu);
    a.reap();
    if (gai_error(&r_->cb) == EAI_INPROGRESS && gai_cancel(&r_->cb) != EAI_CANCELED) {
      a.list.push_back(r_);  // still running: freed by a later reap
      return;
    }
    if (r_->cb.ar_result) freeaddrinfo(r_->cb.ar_result);
    delete r_;
  }
  int poll(addrinfo** list) override {
    if (!r_) return EAI_SYSTEM;
    const int rc = gai_error(&r_->cb);
    if (rc == EAI_INPROGRESS) return rc;
    *list = rc == 0 ? r_->cb.ar_result : nullptr;
    if (rc != 0 && r_->cb.ar_result) freeaddrinfo(r_->cb.ar_result);
    delete r_;
    r_ = nullptr;
    return rc;
  }

 private:
  Request* r_;
};

// A lookup that failed to start answers its error at the first poll.
class FailedLookup final : public HostLookup {
 public:
  explicit FailedLookup(int rc) : rc_(rc) {}
  int poll(addrinfo** list) override {
    *list = nullptr;
    return rc_;
  }

 private:
  int rc_;
};

std::atomic<HostLookupStarter> g_starter{nullptr};

}  // namespace

std::unique_ptr<HostLookup> startResolverLookup(const std::string& host) {
  {
    Abandoned& a = abandoned();
    std::lock_guard<std::mutex> lock(a.mu);
    a.reap();
  }
  auto* r = new Request;
  r->host = host;
  r->hints.ai_socktype = SOCK_STREAM;
  r->hints.ai_flags = AI_ADDRCONFIG;
  r->cb.ar_name = r->host.c_str();
  r->cb.ar_request = &r->hints;
  gaicb* list[1] = {&r->cb};
  const int rc = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
  if (rc != 0) {
    delete r;
    return std::make_unique<FailedLookup>(rc);
  }
  return std::make_unique<ResolverLookup>(r);
}

void setHostLookupStarter(HostLookupStarter starter) { g_starter = starter; }

HostLookupStarter hostLookupStarter() {
  HostLookupStarter s = g_starter;
  return s ? s : &startResolverLookup;
}

}  // namespace telnet
