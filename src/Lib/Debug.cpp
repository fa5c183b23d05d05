/*
 * Keeps one process-wide trace setting that a scoped object replaces and restores, and that each
 * write of text consults afresh.
 */
#include "Lib/Debug.hpp"

#include <iostream>

#include "Config.hpp"

namespace kovra::debugtrace {

TraceSettings& traceSettings() {
    static TraceSettings settings{config::debug, &std::cerr};
    return settings;
}

// The sink is kept by address, so it must outlive this object; nested scopes must end in reverse
// order.
ScopedTraceSettings::ScopedTraceSettings(bool enabled, std::ostream& sink) : saved_(traceSettings()) {
    traceSettings() = TraceSettings{enabled, &sink};
}

ScopedTraceSettings::~ScopedTraceSettings() { traceSettings() = saved_; }

void traceText(const std::string& text) {
    const TraceSettings& s = traceSettings();
    if (!s.enabled || s.sink == nullptr) return;
    *s.sink << text << '\n';
    s.sink->flush();
}

}  // namespace kovra::debugtrace
