#pragma once

#include "DevConfig.h"
#include "HttpResponse.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kaleidra::devserver {

// The published version and its downloads: the "/api/version" answer with a
// "windows" and a "linux" member, the artefacts (a configured file, or generated
// bytes that name the platform and version), and for Linux a detached Ed25519
// signature (libsodium multi-part form, Base64) at the artefact's path + ".sig",
// made with the development key pair of the configuration. The admin API can
// publish another version and switch on tampered artefacts: other bytes under the
// genuine signature.
class ReleaseBook {
public:
    explicit ReleaseBook(const DevConfig& config);

    json::OrderedJson versionAnswer() const;
    // The answer for an artefact or signature path; none for any other path.
    std::optional<HttpResponse> serve(const QString& path) const;

    // {"version", "changelog"?}: new artefact names and bytes for that version, signed anew.
    std::optional<QString> publish(const QString& version, const std::optional<QStringList>& changelog);
    void setTampered(bool tampered) { tampered_ = tampered; }
    bool tampered() const { return tampered_; }

    // Ed25519ph signature (Base64) of a file or of bytes; empty without a usable key.
    static QByteArray signBytes(const QByteArray& bytes, const QByteArray& seed);
    static QByteArray signFile(const QString& path, const QByteArray& seed);

private:
    struct Artefact {
        ArtefactSeed seed;
        QString platform;
        QByteArray bytes;      // generated body when no file is configured
        QByteArray signature;  // Base64; empty: none served
    };
    void prepare(Artefact& artefact) const;
    HttpResponse artefactBody(const Artefact& artefact) const;

    QString version_;
    QStringList changelog_;
    Artefact windows_;
    Artefact linux_;
    QByteArray seed_;
    bool tampered_ = false;
};

}  // namespace kaleidra::devserver
