/*
 * Keeps the published version, its changelog and two download artefacts, and answers the version
 * query and artefact downloads from them. The constructor and publish both run prepare on each
 * platform, which rebuilds the generated body and, for Linux only, the detached signature;
 * versionAnswer and serve only read that state. Signatures come from a seed decoded once at
 * construction. When that seed is unusable the signing helpers answer empty and the ".sig" path
 * answers 404. The tampered flag changes only what artefactBody streams, never the stored bytes or
 * signature.
 */
#include "ReleaseBook.h"

#include <QFile>
#include <QRegularExpression>

#include <sodium.h>

namespace kaleidra::devserver {

using json::OrderedJson;
using json::toStd;

namespace {

// Any Base64 error, or a decoded length other than crypto_sign_SEEDBYTES, gives an empty array,
// which signBytes and signFile treat as having no key.
QByteArray decodeSeed(const QString& base64) {
    const QByteArray seed = QByteArray::fromBase64(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return seed.size() == crypto_sign_SEEDBYTES ? seed : QByteArray();
}

// The key pair is rebuilt from the seed on every call, and the secret half is wiped from the stack
// once the signature exists; the raw crypto_sign_BYTES result is answered in Base64.
QByteArray finish(crypto_sign_state& state, const QByteArray& seed) {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, reinterpret_cast<const unsigned char*>(seed.constData()));
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    crypto_sign_final_create(&state, reinterpret_cast<unsigned char*>(signature.data()), nullptr, sk);
    sodium_memzero(sk, sizeof sk);
    return signature.toBase64();
}

// The next version's artefact name: the configured one with the version swapped.
QString renamed(const QString& name, const QString& from, const QString& to) {
    // Every occurrence is replaced: with from "1.0.0" and to "1.1.0", "app-1.0.0.exe" becomes
    // "app-1.1.0.exe". A name without the old version, or an empty old version, is kept as it is.
    if (!from.isEmpty() && name.contains(from)) return QString(name).replace(from, to);
    return name;
}

}  // namespace

// If sodium_init fails the seed stays empty, so no artefact gets a signature. The Windows seed is
// assembled from flat configuration fields, while the Linux one is taken whole.
ReleaseBook::ReleaseBook(const DevConfig& config)
    : version_(config.latestVersion), changelog_(config.changelog),
      seed_(sodium_init() >= 0 ? decodeSeed(config.signingSecretKey) : QByteArray()) {
    windows_.platform = QStringLiteral("windows");
    windows_.seed = {config.windowsUrl, config.windowsFilename, config.windowsFile, config.windowsPlaceholderBytes};
    linux_.platform = QStringLiteral("linux");
    linux_.seed = config.linux;
    prepare(windows_);
    prepare(linux_);
}

QByteArray ReleaseBook::signBytes(const QByteArray& bytes, const QByteArray& seed) {
    if (seed.size() != crypto_sign_SEEDBYTES) return {};
    // The multi-part init/update/final form yields an Ed25519ph signature, which must be checked
    // with the matching multi-part verification, not the single-shot one.
    crypto_sign_state state;
    crypto_sign_init(&state);
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    return finish(state, seed);
}

QByteArray ReleaseBook::signFile(const QString& path, const QByteArray& seed) {
    QFile file(path);
    if (seed.size() != crypto_sign_SEEDBYTES || !file.open(QIODevice::ReadOnly)) return {};
    crypto_sign_state state;
    crypto_sign_init(&state);
    // Reads 1 MiB at a time, so a large installer is never held whole in memory. The loop ends at
    // end of file (0) or on a read error (-1); only the bytes read so far are signed.
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (qint64 n; (n = file.read(piece.data(), piece.size())) > 0;) {
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(piece.constData()), n);
    }
    return finish(state, seed);
}

void ReleaseBook::prepare(Artefact& a) const {
    // With no URL the platform is unpublished and gets no body. With a configured file the body is
    // streamed from disk at request time, so bytes stay empty.
    a.bytes.clear();
    if (a.seed.url.isEmpty()) return;
    if (a.seed.file.isEmpty()) {
        // Recognisable, and different for every platform and version.
        a.bytes = "KALEIDRA " + a.platform.toLatin1() + ' ' + version_.toLatin1() + " PLACEHOLDER\n";
        // Example: for windows at version 1.2.3 the header is 35 bytes, and each fill adds 2624. A
        // placeholderBytes of 4096 grows 35, 2659, 5283 and is then cut to 4096; a size under 35
        // cuts into the header, and 0 leaves nothing.
        const QByteArray fill = QByteArray("KALEIDRA-DEVSERVER-PLACEHOLDER-INSTALLER\n").repeated(64);
        while (a.bytes.size() < a.seed.placeholderBytes) a.bytes += fill;
        a.bytes.truncate(a.seed.placeholderBytes);
    }
    // Only Linux is signed, over the same bytes serve will send: either the generated body or the
    // configured file.
    if (a.platform == u"linux") a.signature = a.seed.file.isEmpty() ? signBytes(a.bytes, seed_) : signFile(a.seed.file, seed_);
}

// Shape: {"version", "changelog": [...], "windows": {"url", "filename"}, "linux": {"url",
// "filename", "signatureUrl": url + ".sig"}}. A platform without a URL is left out entirely.
OrderedJson ReleaseBook::versionAnswer() const {
    OrderedJson body;
    body["version"] = toStd(version_);
    OrderedJson changelog = OrderedJson::array();
    for (const QString& line : changelog_) changelog.push_back(toStd(line));
    body["changelog"] = std::move(changelog);
    for (const Artefact* a : {&windows_, &linux_}) {
        if (a->seed.url.isEmpty()) continue;
        OrderedJson member;
        member["url"] = toStd(a->seed.url);
        member["filename"] = toStd(a->seed.filename);
        if (a == &linux_) member["signatureUrl"] = toStd(a->seed.url + QStringLiteral(".sig"));
        body[toStd(a->platform)] = std::move(member);
    }
    return body;
}

// Paths are compared exactly with each published URL and with URL + ".sig". Windows never has a
// signature, so its ".sig" path answers 404.
std::optional<HttpResponse> ReleaseBook::serve(const QString& path) const {
    for (const Artefact* a : {&windows_, &linux_}) {
        if (a->seed.url.isEmpty()) continue;
        if (path == a->seed.url) return artefactBody(*a);
        if (path == a->seed.url + QStringLiteral(".sig")) {
            if (a->signature.isEmpty()) return HttpResponse::error(404, QStringLiteral("Sin firma"));
            return HttpResponse::bytes(200, a->signature + '\n', "text/plain");
        }
    }
    return std::nullopt;
}

HttpResponse ReleaseBook::artefactBody(const Artefact& a) const {
    HttpResponse r;
    r.header("Content-Type", "application/octet-stream");
    // Characters other than letters, digits, dot, underscore and hyphen become "_", so "Kaleidra
    // Setup 1.2.exe" is sent as "Kaleidra_Setup_1.2.exe". An empty name sends no
    // Content-Disposition.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    const QString name = QString(a.seed.filename).replace(unsafe, QStringLiteral("_"));
    if (!name.isEmpty()) r.header("Content-Disposition", "attachment; filename=\"" + name.toLatin1() + '"');
    // Tampering is checked first, so it overrides both file and generated bodies while the stored
    // signature keeps being served.
    if (tampered_) {
        // Same length, other bytes: the genuine signature no longer matches.
        r.placeholderBytes = a.seed.file.isEmpty() ? a.bytes.size() : QFile(a.seed.file).size();
    } else if (!a.seed.file.isEmpty()) {
        r.filePath = a.seed.file;
    } else {
        r.body = a.bytes;
    }
    return r;
}

std::optional<QString> ReleaseBook::publish(const QString& version, const std::optional<QStringList>& changelog) {
    static const QRegularExpression shape(QStringLiteral("^[0-9]+(\\.[0-9]+){0,3}$"));
    if (!shape.match(version).hasMatch()) return QStringLiteral("\"version\" debe ser como 1.2.3");
    // Names are rewritten before version_ changes, because renamed looks for the old version in
    // them.
    for (Artefact* a : {&windows_, &linux_}) {
        a->seed.url = renamed(a->seed.url, version_, version);
        a->seed.filename = renamed(a->seed.filename, version_, version);
    }
    version_ = version;
    // An absent changelog keeps the previous one. prepare then rebuilds bodies and the signature
    // for the new version.
    if (changelog) changelog_ = *changelog;
    prepare(windows_);
    prepare(linux_);
    return std::nullopt;
}

}  // namespace kaleidra::devserver
