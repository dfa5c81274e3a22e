#pragma once

#include "RateLimiter.h"

#include "core/common/JsonRead.h"

#include <deque>

namespace kaleidra::devserver {

// User reports and bug reports received, kept in memory (the latest few hundred)
// for the admin API to show, and the per-user report limit.
class ReportStore {
public:
    ReportStore(int maxReports, RateLimiter::Duration window) : limiter_(maxReports, window) {}

    // Zero when the reporter may report now (and it is counted), else the time to wait.
    RateLimiter::Duration admit(const QString& reporterId, RateLimiter::Duration now) {
        return limiter_.tryAcquire(reporterId, now);
    }
    // Stores a user report and answers its id.
    QString addReport(json::OrderedJson report);
    QString addAppReport(json::OrderedJson report);
    json::OrderedJson reports() const { return list(reports_); }
    json::OrderedJson appReports() const { return list(appReports_); }

private:
    static json::OrderedJson list(const std::deque<json::OrderedJson>& items);
    QString store(std::deque<json::OrderedJson>& items, const char* prefix, json::OrderedJson report);

    RateLimiter limiter_;
    std::deque<json::OrderedJson> reports_;
    std::deque<json::OrderedJson> appReports_;
    quint64 nextId_ = 1;
};

}  // namespace kaleidra::devserver
