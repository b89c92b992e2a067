// The certificates every TLS connection is verified against: the system's bundle (libcurl's
// built-in paths) and the configured extra CA, read once and shared by all connections.
// Reading the system bundle takes tens of milliseconds, which each new connection used to pay
// again: the first request of every thread, every upload and every reconnected poll.
#pragma once

#include <memory>
#include <string>

struct x509_store_st;

namespace qn::http {

struct TrustStoreFree {
  void operator()(x509_store_st* store) const;
};
using TrustStoreRef = std::unique_ptr<x509_store_st, TrustStoreFree>;

// A reference to the store for the files as they are now; it is read again when the bundle
// or the extra CA changes (or appears: the local service writes its CA once it has started).
// An empty extra CA path means the system's bundle alone.
TrustStoreRef sharedTrustStore(const std::string& extraCaFile);

}  // namespace qn::http
