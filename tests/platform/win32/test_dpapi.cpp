/*
 * Exercises the Win32 Base64 codec and the real DpapiProtector under the Check.h harness. The
 * codec is held to fixed vectors and must reject malformed input. The protector must round-trip
 * assorted secrets as Base64 text that does not show the secret, and must report NotProtected with
 * no data for stored values it did not seal.
 */
#include "Check.h"

#include "Base64.h"
#include "DpapiProtector.h"

#include <string>
#include <vector>

using kaleidra::win32::Base64;
using kaleidra::win32::DpapiProtector;
using Status = DpapiProtector::Status;

WINTEST(base64Vectors) {
    struct Row {
        std::string plain, encoded;
    };
    // Inputs of one to six bytes show the padding cycle: two '=', then one, then none. The last
    // row's bytes need the '+' and '/' characters.
    const std::vector<Row> rows = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const Row& r : rows) {
        CHECK_MSG(Base64::encode(r.plain) == r.encoded, r.encoded);
        CHECK_MSG(Base64::decode(r.encoded) == r.plain, r.encoded);
    }
}

WINTEST(base64RejectsWhatIsNotBase64) {
    // Covers '-' and '_' characters, a length that is not a multiple of four, short and excess
    // padding, data after padding, a newline and a space.
    for (const char* bad : {"legacy-token", "abc", "Zg=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm 9", "Zg=a", "_-8="}) {
        CHECK_MSG(!Base64::decode(bad).has_value(), bad);
    }
}

WINTEST(roundTrip) {
    const std::vector<std::string> secrets = {
        "tok",
        "better-auth.Zq7xK9pLm2Vn4Rt8",
        std::string("with\0nul", 8),
        "Ñandú ☂ token",
        std::string(4096, 'x'),
        "",
    };
    for (const std::string& secret : secrets) {
        const auto sealed = DpapiProtector::protect(secret);
        CHECK_MSG(sealed.status == Status::Ok, secret.substr(0, 16));
        if (sealed.status != Status::Ok) continue;
        CHECK(Base64::decode(sealed.data).has_value());
        // Secrets under three characters are skipped, since they could appear in the Base64 text
        // by chance.
        CHECK_MSG(secret.size() < 3 || sealed.data.find(secret) == std::string::npos, secret.substr(0, 16));
        const auto opened = DpapiProtector::unprotect(sealed.data);
        CHECK_MSG(opened.status == Status::Ok, secret.substr(0, 16));
        CHECK_MSG(opened.data == secret, secret.substr(0, 16));
    }
}

// What an earlier installation stored in the clear, or anything else that this user
// did not protect, does not unprotect.
WINTEST(foreignValuesDoNotUnprotect) {
    auto sealed = DpapiProtector::protect("tok");
    CHECK(sealed.status == Status::Ok);
    std::string raw = Base64::decode(sealed.data).value_or("");
    // Flipping the lowest bit of the blob's last byte still yields valid Base64 once re-encoded,
    // so only the protector can reject it.
    raw[raw.size() - 1] = static_cast<char>(raw[raw.size() - 1] ^ 0x01);
    const std::string tampered = Base64::encode(raw);

    for (const std::string& stored : {std::string("legacy-token-123"), std::string("QUJDRA=="), std::string(""),
                                      tampered}) {
        const auto opened = DpapiProtector::unprotect(stored);
        CHECK_MSG(opened.status == Status::NotProtected, stored);
        CHECK_MSG(opened.data.empty(), stored);
    }
}

int main() { return kaleidra::wintest::runAll(); }
