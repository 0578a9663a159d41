// What a session and its clients say to each other, and the durations
// they are told.

#include <charconv>
#include <filesystem>

#include "console/session.h"
#include "platform/files.h"
#include "vault/little_endian.h"

namespace vardeko {

namespace {

// Far more than a path and a key: a peer that claims more is refused.
const std::uint32_t LONGEST_BODY = 1 << 16;

// Writes the length as four bytes and then the field itself. With no separator to look for, a
// field may hold any byte, a zero one included; an empty field takes four bytes.
void append_field(Secret& bytes, std::string_view field) {
    char length[4];
    write_u32(length, static_cast<std::uint32_t>(field.size()));
    bytes.append(length, sizeof length);
    bytes.append(field);
}

// A number travels as a field of length 4, eight bytes in all, so that Fields::number can tell it
// from a field of another size.
void append_number(Secret& bytes, std::uint32_t number) {
    char field[4];
    write_u32(field, number);
    append_field(bytes, std::string_view(field, sizeof field));
}

// Reads the fields of `bytes` in turn.
struct Fields {
    // What is still unread: next() cuts each field off the front. It is a view, so the buffer
    // behind it must outlive this reader and the fields it returns.
    std::string_view bytes;
    // Once false it stays false, so a caller can read every field in a row and check only at the
    // end.
    bool good = true;

    std::string_view next() {
        // The size is tested first because the subtraction would wrap round below 4. Subtracting,
        // rather than adding 4 to the claimed length, keeps a huge claim from overflowing: with 10
        // bytes left and a claim of 7, 6 < 7 fails the read.
        if (bytes.size() < 4 || bytes.size() - 4 < read_u32(bytes, 0)) {
            good = false;
            return {};
        }
        const std::uint32_t length = read_u32(bytes, 0);
        const std::string_view field = bytes.substr(4, length);
        bytes.remove_prefix(4 + length);
        return field;
    }

    std::uint32_t number() {
        const std::string_view field = next();
        // A failed next() returns an empty field and ends up here too, so read_u32 is given
        // exactly four bytes.
        if (field.size() != 4) {
            good = false;
            return 0;
        }
        return read_u32(field, 0);
    }
};

}  // namespace

// The kind byte, then the body as a field: the five bytes before the body are the head that
// receive_message reads first.
bool send_message(SessionConnection& connection, char kind, std::string_view body) {
    Secret bytes(1, kind);
    append_field(bytes, body);
    return connection.write(bytes);
}

std::optional<SessionMessage> receive_message(SessionConnection& connection) {
    char head[5];
    if (!connection.read(head, sizeof head)) {
        return std::nullopt;
    }
    // Offset 1 skips the kind byte.
    const std::uint32_t length = read_u32(std::string_view(head, sizeof head), 1);
    // Checked before the body is allocated, since the length is only the peer's claim.
    if (length > LONGEST_BODY) {
        return std::nullopt;
    }
    SessionMessage message{head[0], Secret(length, '\0')};
    if (length > 0 && !connection.read(message.body.data(), length)) {
        return std::nullopt;
    }
    return message;
}

Secret held_bytes(const HeldVault& held) {
    Secret bytes;
    // The 96 covers what the named sizes leave out: 14 length prefixes (56 bytes) and 7 numbers
    // (28 bytes) make 84. Reserving first lets the appends run without moving the secrets to a
    // larger buffer.
    bytes.reserve(SECRET_RESERVE + held.path.size() + held.password.size() + held.key.key.size() +
                  held.key.salt.size() + held.next_key.key.size() + held.next_key.salt.size() + held.vault_id.size() +
                  96);
    // Fields carry no names, so held_from_bytes must read them in this same order; a change here
    // needs the same change there.
    append_field(bytes, held.path);
    append_field(bytes, held.password);
    append_field(bytes, held.key.salt);
    append_field(bytes, held.key.key);
    append_number(bytes, held.key.parameters.memory_kib);
    append_number(bytes, held.key.parameters.passes);
    append_number(bytes, held.key.parameters.lanes);
    append_field(bytes, held.next_key.salt);
    append_field(bytes, held.next_key.key);
    append_number(bytes, held.next_key.parameters.memory_kib);
    append_number(bytes, held.next_key.parameters.passes);
    append_number(bytes, held.next_key.parameters.lanes);
    append_field(bytes, held.vault_id);
    append_number(bytes, static_cast<std::uint32_t>(held.idle.count()));
    return bytes;
}

std::optional<HeldVault> held_from_bytes(std::string_view bytes) {
    Fields fields{bytes};
    HeldVault held;
    held.path = fields.next();
    held.password = fields.next();
    held.key.salt = fields.next();
    held.key.key = fields.next();
    held.key.parameters.memory_kib = fields.number();
    held.key.parameters.passes = fields.number();
    held.key.parameters.lanes = fields.number();
    held.next_key.salt = fields.next();
    held.next_key.key = fields.next();
    held.next_key.parameters.memory_kib = fields.number();
    held.next_key.parameters.passes = fields.number();
    held.next_key.parameters.lanes = fields.number();
    held.vault_id = fields.next();
    held.idle = std::chrono::seconds(fields.number());
    // One secret or the other, and a path by which to check the file.
    const bool one_secret = held.password.empty() != held.key.empty() && (held.next_key.empty() || !held.key.empty());
    // Bytes left over are refused as well as missing ones. A password and a key together, neither
    // of them, or a next key without a key also fail.
    if (!fields.good || !fields.bytes.empty() || !one_secret || !file_path(held.path).is_absolute()) {
        return std::nullopt;
    }
    return held;
}

std::optional<std::chrono::seconds> parse_duration(std::string_view text, bool zero_allowed) {
    if (zero_allowed && text == "0") {
        return std::chrono::seconds(0);
    }
    if (text.size() < 2) {
        return std::nullopt;
    }
    long long count = 0;
    const std::string_view digits = text.substr(0, text.size() - 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    // The end check refuses strays as in "1x0m", and the sign check "-5m" and "0s". Bounding the
    // count here keeps the multiplication below small, at most 86400 * 3600.
    if (error != std::errc() || end != digits.data() + digits.size() || count <= 0 || count > LONGEST_DURATION.count()) {
        return std::nullopt;
    }
    long long unit = 0;
    switch (text.back()) {
    case 's':
        unit = 1;
        break;
    case 'm':
        unit = 60;
        break;
    case 'h':
        unit = 3600;
        break;
    default:
        return std::nullopt;
    }
    // The limit holds for the product too: "1440m" gives 86400 and passes, "25h" gives 90000 and
    // does not.
    if (count * unit > LONGEST_DURATION.count()) {
        return std::nullopt;
    }
    return std::chrono::seconds(count * unit);
}

std::string duration_text(std::chrono::seconds duration) {
    const long long total = duration.count();
    std::string text;
    // Parts that are zero are left out: 3605 seconds give 1, 0 and 5, hence "1h 5s".
    const auto part = [&text](long long count, char unit) {
        if (count > 0) {
            if (!text.empty()) {
                text += ' ';
            }
            text += std::to_string(count);
            text += unit;
        }
    };
    part(total / 3600, 'h');
    part(total % 3600 / 60, 'm');
    part(total % 60, 's');
    return text.empty() ? "0s" : text;
}

}  // namespace vardeko
