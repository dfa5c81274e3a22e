/*
 * Stores reports in two bounded lists that share one id counter, so ids keep counting across both:
 * a report followed by an app report get "report-1" and "app-report-2".
 */
#include "ReportStore.h"

namespace kaleidra::devserver {

namespace {
// Applies to each list on its own: the 201st entry pushes out the oldest.
constexpr size_t kKept = 200;
}

QString ReportStore::addReport(json::OrderedJson report) { return store(reports_, "report", std::move(report)); }

QString ReportStore::addAppReport(json::OrderedJson report) {
    return store(appReports_, "app-report", std::move(report));
}

QString ReportStore::store(std::deque<json::OrderedJson>& items, const char* prefix, json::OrderedJson report) {
    const QString id = QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(nextId_++);
    json::OrderedJson stored;
    stored["id"] = json::toStd(id);
    // The id is written first, so it leads the stored object, and the report's members follow in
    // their order.
    for (auto& [key, value] : report.items()) stored[key] = value;
    items.push_back(std::move(stored));
    while (items.size() > kKept) items.pop_front();
    return id;
}

// Copies each list into a JSON array, oldest first.
json::OrderedJson ReportStore::list(const std::deque<json::OrderedJson>& items) {
    json::OrderedJson out = json::OrderedJson::array();
    for (const auto& item : items) out.push_back(item);
    return out;
}

}  // namespace kaleidra::devserver
