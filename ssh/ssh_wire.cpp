#include "ssh/ssh_wire.h"

namespace vardeko {

std::optional<std::string_view> WireReader::bytes(std::size_t size) {
    if (failed_ || rest_.size() < size) {
        failed_ = true;
        return std::nullopt;
    }
    const std::string_view taken = rest_.substr(0, size);
    rest_.remove_prefix(size);
    return taken;
}

std::optional<std::uint32_t> WireReader::uint32() {
    const std::optional<std::string_view> taken = bytes(4);
    if (!taken) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : *taken) {
        value = value << 8 | static_cast<unsigned char>(c);
    }
    return value;
}

std::optional<std::string_view> WireReader::string() {
    const std::optional<std::uint32_t> size = uint32();
    if (!size) {
        return std::nullopt;
    }
    return bytes(*size);
}

std::optional<std::string_view> WireReader::mpint() {
    std::optional<std::string_view> value = string();
    if (!value) {
        return std::nullopt;
    }
    if (!value->empty() && (static_cast<unsigned char>(value->front()) & 0x80) != 0) {
        failed_ = true;
        return std::nullopt;
    }
    while (!value->empty() && value->front() == '\0') {
        value->remove_prefix(1);
    }
    return value;
}

void append_uint32(Secret& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xff);
    }
}

void append_string(Secret& out, std::string_view value) {
    append_uint32(out, static_cast<std::uint32_t>(value.size()));
    out.append(value);
}

void append_mpint(Secret& out, std::string_view magnitude) {
    while (!magnitude.empty() && magnitude.front() == '\0') {
        magnitude.remove_prefix(1);
    }
    const bool sign_byte = !magnitude.empty() && (static_cast<unsigned char>(magnitude.front()) & 0x80) != 0;
    append_uint32(out, static_cast<std::uint32_t>(magnitude.size() + (sign_byte ? 1 : 0)));
    if (sign_byte) {
        out += '\0';
    }
    out.append(magnitude);
}

}  // namespace vardeko
