/*
 * Lays out the body of a package by appending to one growing buffer that already has room for the
 * header, so a position in the buffer is also the final file offset. For each layer it appends a
 * record, then offset arrays as cells call for them, then the unit records, and patches each new
 * offset into the array above. The finished body then goes to the shell writer, which adds the
 * real header.
 */
#include "tools/datagen/MapPackageWriter.h"

#include <zlib.h>

#include "vi/com/util/ByteLayout.h"

namespace tamor_datagen {

// Builds the record header around either the plain or the deflated body. A stored length of 0
// marks a plain body, so the format needs no separate flag.
std::vector<unsigned char> EncodeMapUnitRecord(const std::vector<unsigned char>& body, int format, int32_t leadWord,
                                               int32_t version2000, bool deflate) {
    std::vector<unsigned char> stored;
    if (deflate) {
        // compressBound is the worst-case size that compress2 needs as room; n then comes back as
        // the real size. A failed or unhelpful compression clears the buffer, which selects the
        // plain body below.
        uLongf n = compressBound(static_cast<uLong>(body.size()));
        stored.resize(n);
        if (compress2(stored.data(), &n, body.data(), static_cast<uLong>(body.size()), 9) == Z_OK && n < body.size())
            stored.resize(n);
        else
            stored.clear();
    }
    _tamor_vi::CVByteWriter w;
    w.S32(leadWord);
    w.S32(format);
    w.U32(static_cast<uint32_t>(body.size()));
    w.U32(static_cast<uint32_t>(stored.size()));
    if (format == 2000) {
        w.S32(version2000);
        w.Zeros(28);
    }
    const std::vector<unsigned char>& b = stored.empty() ? body : stored;
    w.Bytes(b.data(), b.size());
    return w.Take();
}

namespace {

// Appends a unit record at the end of the file; its offset.
int32_t AppendRecord(std::vector<unsigned char>& file, const std::vector<unsigned char>& body, int format,
                     const MapPackageBodyOptions& o) {
    const int32_t at = static_cast<int32_t>(file.size());
    const std::vector<unsigned char> rec = EncodeMapUnitRecord(body, format, 0, o.unitDataVersion, o.deflate);
    file.insert(file.end(), rec.begin(), rec.end());
    return at;
}

// Overwrites four existing bytes, lowest first: 256 becomes 00 01 00 00 and -1 becomes four FF
// bytes. The space must have been appended before.
void PutS32(std::vector<unsigned char>& file, std::size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}

// Returns an offset and not a pointer, since later appends may move the buffer. The fill of -1
// marks each cell absent until an offset is patched in.
std::size_t AppendArray(std::vector<unsigned char>& file, int cells, int32_t fill) {
    const std::size_t at = file.size();
    file.resize(at + static_cast<std::size_t>(cells) * 4);
    for (int i = 0; i < cells; ++i) PutS32(file, at + static_cast<std::size_t>(i) * 4, fill);
    return at;
}

}  // namespace

bool WriteMapPackage(MapPackageHeader header, const std::vector<MapPackageLayer>& layers,
                     const MapPackageBodyOptions& options, std::vector<unsigned char>* out, std::string* error) {
    if (header.entries.size() != layers.size()) {
        if (error) *error = "one index entry per layer";
        return false;
    }
    // The file as it will be, header bytes zero until the shell writes them.
    std::vector<unsigned char> file(kMapPackageHeaderSize, 0);
    for (std::size_t li = 0; li < layers.size(); ++li) {
        const MapPackageLayer& L = layers[li];
        int cells[4];
        for (int d = 0; d < 4; ++d) {
            // A count of zero or below is refused before anything is sized from it. The largest
            // grid, 127 by 127, has 16,129 cells; at four bytes each that array still fits a
            // 16-bit length.
            cells[d] = L.grid[2 * d] * L.grid[2 * d + 1];
            if (L.grid[2 * d] < 1 || L.grid[2 * d + 1] < 1 || cells[d] > 16383) {
                if (error) *error = "layer " + std::to_string(li) + ": grid numbers 1 to 127, at most 16,383 cells";
                return false;
            }
        }
        const std::size_t record = file.size();
        header.entries[li].layerOffset = static_cast<int32_t>(record);
        file.resize(record + 64, 0);
        for (int g = 0; g < 8; ++g) file[record + static_cast<std::size_t>(g)] = static_cast<unsigned char>(L.grid[g]);
        // Byte 12 follows the eight grid numbers and the four reserved bytes; the array offset
        // goes to byte 16 once the array exists.
        PutS32(file, record + 12, cells[0]);
        const std::size_t setArray = AppendArray(file, cells[0], -1);
        PutS32(file, record + 16, static_cast<int32_t>(setArray));
        std::map<int, std::size_t> blockArrays, parcelArrays, unitArrays;  // keyed by the path's flat number
        for (const auto& [key, body] : L.units) {
            for (int d = 0; d < 4; ++d)
                if (key[d] < 0 || key[d] >= cells[d]) {
                    if (error) *error = "layer " + std::to_string(li) + ": cell number outside its grid";
                    return false;
                }
            // Flat numbers identify a cell together with its parents. With 64 cells at the second
            // and third depth, the key {2, 3, 5, x} gives block 2 * 64 + 3 = 131 and parcel 131 *
            // 64 + 5 = 8389.
            const int set = key[0], block = set * cells[1] + key[1], parcel = block * cells[2] + key[2];
            // An array is appended when the first unit below its cell turns up, so a branch
            // without units costs no more than its -1. The parent's array has to exist before the
            // child's offset can be patched in, hence the order set, block, parcel.
            if (!blockArrays.count(set)) {
                blockArrays[set] = AppendArray(file, cells[1], -1);
                PutS32(file, setArray + static_cast<std::size_t>(key[0]) * 4, static_cast<int32_t>(blockArrays[set]));
            }
            if (!parcelArrays.count(block)) {
                parcelArrays[block] = AppendArray(file, cells[2], -1);
                PutS32(file, blockArrays[set] + static_cast<std::size_t>(key[1]) * 4,
                       static_cast<int32_t>(parcelArrays[block]));
            }
            if (!unitArrays.count(parcel)) {
                unitArrays[parcel] = AppendArray(file, cells[3], -1);
                PutS32(file, parcelArrays[block] + static_cast<std::size_t>(key[2]) * 4,
                       static_cast<int32_t>(unitArrays[parcel]));
            }
            // 0 can stand for an empty unit because no record can lie there: the header takes up
            // the first 256 bytes.
            const int32_t at = body.empty() ? 0 : AppendRecord(file, body, header.format, options);
            PutS32(file, unitArrays[parcel] + static_cast<std::size_t>(key[3]) * 4, at);
        }
    }
    // The shell puts its own 256 bytes in front, so the placeholder is cut off here and the
    // absolute offsets stay right.
    std::vector<unsigned char> body(file.begin() + kMapPackageHeaderSize, file.end());
    return WriteMapPackageShell(header, body, out, error);
}

}  // namespace tamor_datagen
