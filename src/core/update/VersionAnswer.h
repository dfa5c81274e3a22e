#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace kaleidra {

// What one answer of "/api/version" says, read in the order the members are
// recorded: "version", then the platform's artefact member, then "changelog". A
// malformed answer keeps what was read before the fault and names the fault.
struct VersionAnswer {
    struct Artefact {
        std::optional<QString> url;           // a path under the backend base URL
        std::optional<QString> filename;
        std::optional<QString> signatureUrl;  // a path too; absent: url + ".sig"
    };

    std::optional<QString> version;
    std::optional<Artefact> artefact;
    std::optional<QStringList> changelog;
    std::optional<QString> error;

    // `member`: "windows" or "linux".
    static VersionAnswer read(const QByteArray& body, const QString& member);
};

}  // namespace kaleidra
