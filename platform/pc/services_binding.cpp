/*
 * Keeps one process-wide set of services, which bind() swaps and current() exposes by reference.
 */
#include "platform/platform.h"

namespace platform {

namespace {
Services g_services;
}

Services bind(const Services& services) {
  Services previous = g_services;
  g_services = services;
  return previous;
}

Services& current() { return g_services; }

}  // namespace platform
