/*
 * Compresses and decompresses whole buffers in gzip form through zlib's streaming calls. Both
 * functions clear `out`, grow it by up to PIECE bytes before each zlib call and trim it to what
 * the call wrote, so that its size counts finished output only. Input goes in separately, when
 * zlib has used up the last piece, and `fed` counts what it was given so far. Every return after a
 * successful init first ends the stream, which frees zlib's working memory.
 */
#include "vault/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace vardeko {

namespace {

// zlib's gzip wrapper around the deflate stream.
constexpr int GZIP_WINDOW_BITS = 16 + MAX_WBITS;
constexpr std::size_t PIECE = 256 * 1024;

// zlib counts in uInt, which can be narrower than size_t: with 32 bits, 5 GiB go in as 4294967295
// bytes and then 1073741825.
uInt piece_of(std::size_t size) {
    return static_cast<uInt>(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
}

}  // namespace

// On any result but Done, `out` may hold the part unpacked so far.
Gunzipped gunzip(std::string_view data, std::size_t most, Secret& out) {
    out.clear();
    z_stream stream{};
    if (inflateInit2(&stream, GZIP_WINDOW_BITS) != Z_OK) {
        return Gunzipped::Damaged;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = piece_of(data.size());
    std::size_t fed = stream.avail_in;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (out.size() >= most) {
            inflateEnd(&stream);
            return Gunzipped::TooLarge;
        }
        const std::size_t start = out.size();
        // Never grows past `most`: with a limit of 300 KiB, full pieces are 256 KiB and then 44
        // KiB.
        out.resize(start + std::min(PIECE, most - start));
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + start);
        stream.avail_out = static_cast<uInt>(out.size() - start);
        if (stream.avail_in == 0 && fed < data.size()) {
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fed));
            stream.avail_in = piece_of(data.size() - fed);
            fed += stream.avail_in;
        }
        status = inflate(&stream, Z_NO_FLUSH);
        out.resize(out.size() - stream.avail_out);
        if (status != Z_OK && status != Z_STREAM_END) {
            inflateEnd(&stream);
            return Gunzipped::Damaged;
        }
        // While the output piece is full, zlib may still hold bytes to write, so running out of
        // input proves nothing until room is left over.
        if (status == Z_OK && stream.avail_in == 0 && fed == data.size() && stream.avail_out != 0) {
            // Input ended before the stream did: the file is cut short.
            inflateEnd(&stream);
            return Gunzipped::Damaged;
        }
    }
    inflateEnd(&stream);
    return Gunzipped::Done;
}

bool gzip(std::string_view data, Secret& out) {
    out.clear();
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, GZIP_WINDOW_BITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return false;
    }
    std::size_t fed = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (stream.avail_in == 0 && fed < data.size()) {
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fed));
            stream.avail_in = piece_of(data.size() - fed);
            fed += stream.avail_in;
        }
        const std::size_t start = out.size();
        out.resize(start + PIECE);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + start);
        stream.avail_out = static_cast<uInt>(PIECE);
        // Z_FINISH is repeated until Z_STREAM_END, as zlib requires; empty input gets it on the
        // first call and still makes a valid stream.
        status = deflate(&stream, fed == data.size() ? Z_FINISH : Z_NO_FLUSH);
        out.resize(out.size() - stream.avail_out);
        if (status == Z_STREAM_ERROR) {
            deflateEnd(&stream);
            return false;
        }
    }
    deflateEnd(&stream);
    return true;
}

}  // namespace vardeko
