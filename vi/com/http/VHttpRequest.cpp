/*
 * Builds HTTP/1.1 GET and POST requests and hands them out as one run of bytes, head first and
 * then body, read by offset. SetUrl splits an address into host, port and path, and AddHeader,
 * AddParam, AddFile and SetRawBody collect the rest. Nothing is laid out until GetSize or Read
 * asks for it; the result is then cached, and the setters that alter content drop that cache.
 * Offsets passed to Read refer to the current layout, so a request should not be changed halfway
 * through sending. Clone makes an independent copy that lays itself out afresh.
 */
#include "vi/com/http/VHttpRequest.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_vi {

namespace {

// Used both in the Content-Type header and between the parts of the body; the two must match or
// the receiver cannot split the body.
const char kBoundary[] = "-----------------------------98684676334";

// The GBK bytes of a string, as they go on the wire.
std::string Gbk(const CVString& s) {
    if (s.IsEmpty()) return {};
    // The first call has no output buffer and only yields the byte count; the second fills a
    // string of that size. A failed conversion gives an empty string.
    int n = CVCMMap::WideCharToMultiByte(0, s.GetBuffer(), s.GetLength(), nullptr, 0);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    n = CVCMMap::WideCharToMultiByte(0, s.GetBuffer(), s.GetLength(), reinterpret_cast<unsigned char*>(&out[0]), n);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

std::string UrlEncoded(const CVString& s) {
    CVString encoded;
    CVCMMap::UrlEncode(encoded, s);
    return Gbk(encoded);  // plain ASCII
}

bool IsHostByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Host, port and path (with its query) of an http:// URL in GBK bytes;
// false for anything else: another scheme or none, an empty host, a port
// that is empty or outside 1-65535, text after the host that is neither a
// path nor a query (user names, "_" in a name ...), and spaces or control
// bytes, which cannot stand in a request line.
bool ParseHttpUrl(const std::string& u, std::string* host, int* port, std::string* path) {
    static const char kScheme[] = "http://";
    const size_t schemeLength = sizeof kScheme - 1;
    if (u.size() < schemeLength) return false;
    for (size_t k = 0; k < schemeLength; ++k) {
        char c = u[k] >= 'A' && u[k] <= 'Z' ? static_cast<char>(u[k] + 32) : u[k];
        if (c != kScheme[k]) return false;
    }
    // Checks the whole URL, not just the host. Bytes from 0x80 up pass, so GBK text in a path is
    // kept as it is.
    for (unsigned char c : u)
        if (c <= 0x20 || c == 0x7F) return false;
    size_t i = schemeLength, end = i;
    while (end < u.size() && IsHostByte(static_cast<unsigned char>(u[end]))) ++end;
    if (end == i) return false;
    *host = u.substr(i, end - i);
    *port = 80;
    if (end < u.size() && u[end] == ':') {
        // Remembers where the digits begin, so that a colon with no digits after it can be told
        // apart and refused below.
        size_t digits = ++end;
        long value = 0;
        for (; end < u.size() && u[end] >= '0' && u[end] <= '9'; ++end) {
            value = value * 10 + (u[end] - '0');
            // Testing inside the loop also keeps a long run of digits from overflowing value.
            if (value > 65535) return false;
        }
        if (end == digits || value < 1) return false;
        *port = static_cast<int>(value);
    }
    std::string rest = u.substr(end);
    if (!rest.empty() && rest[0] != '/' && rest[0] != '?') return false;
    // A request target must start with a slash, so an empty rest becomes "/" and "?q=1" becomes
    // "/?q=1".
    if (rest.empty() || rest[0] != '/') rest.insert(0, "/");
    *path = rest;
    return true;
}

// Copies the part of segment [start, start + size) that lies at the read
// cursor; advances the cursor and the count.
struct Cursor {
    unsigned char* out;
    long long at;      // absolute position of the next byte wanted
    // Bytes already written to out, which is also the index where the next ones go; never more
    // than wanted.
    long long copied;
    long long wanted;
    long long start = 0;  // absolute start of the next segment

    bool Full() const { return copied >= wanted; }
    // Bytes of the next segment of `size` bytes to copy and where in it.
    bool Overlap(long long size, long long* from, long long* n) {
        long long segStart = start;
        // Moves on even when nothing is copied, so segments must be offered in message order, each
        // once, including those that lie before the cursor. With a 100-byte head and 20 bytes of
        // fields, a read of 50 at offset 90 takes 10 bytes from the head (from 90), then 20 from
        // the fields (from 0).
        start += size;
        if (Full() || at >= start || at < segStart) return false;
        *from = at - segStart;
        *n = std::min(start - at, wanted - copied);
        return *n > 0;
    }
    void Take(const std::string& bytes) {
        long long from, n;
        if (!Overlap(static_cast<long long>(bytes.size()), &from, &n)) return;
        std::memcpy(out + copied, bytes.data() + from, static_cast<size_t>(n));
        copied += n;
        at += n;
    }
};

// Copies a map so that the copy iterates in the same order: entries are
// added oldest first, as each bucket lists its newest entry first.
void CopyMap(const CVMapStringToString& from, CVMapStringToString& to) {
    std::vector<std::pair<CVString, CVString>> entries;
    void* pos = from.GetStartPosition();
    while (pos) {
        CVString name, value;
        from.GetNextAssoc(pos, name, value);
        entries.emplace_back(name, value);
    }
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) to.SetAt(it->first, it->second);
}

}  // namespace

// ------------------------------------------------------- CVHttpRequestBase

CVHttpRequestBase::CVHttpRequestBase() : port(80), headers(10), rangeInQuery(0) {}

CVHttpRequestBase::~CVHttpRequestBase() {}

// A URL that fails to parse still resets the request: empty host, port 0, path "/", and a return
// of 0. The four headers below are set either way, replacing values given earlier under those
// names, so custom ones belong after this call.
int CVHttpRequestBase::SetUrl(const CVString& url) {
    std::string hostPart, rest;
    int p = 0;
    int ok = ParseHttpUrl(Gbk(url), &hostPart, &p, &rest) ? 1 : 0;
    if (!ok) {
        hostPart.clear();
        p = 0;
        rest = "/";
    }
    port = p;
    host = CVString(hostPart.c_str());
    path = CVString(rest.c_str());

    std::string hostHeader = hostPart;
    // Port 80 is the default for http and is left out; any other is appended, as in
    // "example.com:8080".
    if (ok && port != 80) hostHeader += ":" + std::to_string(port);
    // AddHeader also drops the cached head, which is what makes the new path show up in the
    // request line.
    AddHeader(CVString("Host"), CVString(hostHeader.c_str()));
    AddHeader(CVString("Accept"), CVString("*/*"));
    AddHeader(CVString("Cache-Control"), CVString("no-cache"));
    AddHeader(CVString("User-Agent"), CVString("Mozilla/4.0 (compatible; MSIE 4.01; Windows CE)"));
    return ok;
}

int CVHttpRequestBase::IsHttpUrl(const CVString& url) {
    std::string hostPart, rest;
    int p = 0;
    return ParseHttpUrl(Gbk(url), &hostPart, &p, &rest) ? 1 : 0;
}

// A CR or LF inside a name or value would end the header line early and let the remainder pass as
// further header lines.
int CVHttpRequestBase::IsHeaderText(const CVString& text) {
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] == '\r' || text[i] == '\n') return 0;
    return 1;
}

// Text with a line break is ignored without notice, and an earlier value under that name stays in
// place.
void CVHttpRequestBase::AddHeader(const CVString& name, const CVString& value) {
    if (!IsHeaderText(name) || !IsHeaderText(value)) return;
    headers.SetAt(name, value);
    text.Empty();
    headBytes.clear();
}

int CVHttpRequestBase::GetHeader(const CVString& name, CVString& value) {
    return headers.Lookup(name, value) ? 1 : 0;
}

void CVHttpRequestBase::BuildHead() {
    // The text form doubles as the cache marker: while it is filled, headBytes is taken as
    // current. Whoever changes the head must empty it.
    if (!text.IsEmpty()) return;
    std::string target = Gbk(path);
    CVString range;
    // With "/a?x=1" the parameter is joined by "&", with "/a" by "?". The Range header itself is
    // still sent in the loop below.
    if (rangeInQuery && headers.Lookup(CVString("Range"), range)) {
        // Built afresh from path every time, so a rebuilt head never carries
        // the range parameter twice.
        target += target.find('?') == std::string::npos ? "?" : "&";
        target += "Range=" + UrlEncoded(range);
    }
    std::string head = Gbk(method) + " " + target + " HTTP/1.1\r\n";
    void* pos = headers.GetStartPosition();
    while (pos) {
        CVString name, value;
        headers.GetNextAssoc(pos, name, value);
        head += Gbk(name) + ": " + Gbk(value) + "\r\n";
    }
    // The empty line ends the head; body bytes follow directly.
    head += "\r\n";
    headBytes = head;
    text = CVString(head.c_str());
}

// Copies the settings but not the built head, so the copy builds its own on first use.
void CVHttpRequestBase::CopyBaseTo(CVHttpRequestBase* other) const {
    other->host = host;
    other->port = port;
    other->path = path;
    other->method = method;
    other->rangeInQuery = rangeInQuery;
    CopyMap(headers, other->headers);
}

int CVHttpRequestBase::ReadHead(unsigned char* buffer, int offset, int length) {
    long long size = static_cast<long long>(headBytes.size());
    // An offset at or past the end yields 0, which a caller reading in steps sees as the end of
    // the data.
    if (offset >= size) return 0;
    long long n = std::min<long long>(length, size - offset);
    std::memcpy(buffer, headBytes.data() + offset, static_cast<size_t>(n));
    return static_cast<int>(n);
}

// --------------------------------------------------------------- CVHttpGet

CVHttpGet::CVHttpGet() { method = CVString("GET"); }

int CVHttpGet::GetSize() {
    BuildHead();
    return static_cast<int>(headBytes.size());
}

// Returns the number of bytes copied, 0 at the end, or -1 for a missing buffer, a negative offset
// or a length below 1.
int CVHttpGet::Read(unsigned char* buffer, int offset, int length) {
    if (!buffer || offset < 0 || length < 1) return -1;
    BuildHead();
    return ReadHead(buffer, offset, length);
}

CVHttpRequestBase* CVHttpGet::Clone() {
    CVHttpGet* copy = VNew(CVHttpGet, 1);
    if (copy) CopyBaseTo(copy);
    return copy;
}

// -------------------------------------------------------------- CVHttpPost

CVHttpPost::CVHttpPost() : bodyLength(-1), fields(10), parts(10) { method = CVString("POST"); }

CVHttpPost::~CVHttpPost() {
    void* pos = parts.GetStartPosition();
    while (pos) {
        CVString name;
        void* part = nullptr;
        parts.GetNextAssoc(pos, name, part);
        // The map holds bare void pointers, so the request owns the parts and has to free them
        // itself before the map lets go of them.
        VDelete(static_cast<VHttpFilePart*>(part));
    }
    parts.RemoveAll();
}

const char* CVHttpPost::Boundary() { return kBoundary; }

// A bodyLength of -1 means the body must be laid out again. The head goes too, since it carries
// the Content-Length.
void CVHttpPost::Invalidate() {
    bodyLength = -1;
    text.Empty();
    headBytes.clear();
}

void CVHttpPost::RemovePart(const CVString& name) {
    void* part = nullptr;
    if (parts.Lookup(name, part)) {
        VDelete(static_cast<VHttpFilePart*>(part));
        parts.RemoveKey(name);
    }
}

void CVHttpPost::AddParam(const CVString& name, const CVString& value) {
    fields.SetAt(name, value);
    CVString contentType;
    // The form type is only a default: it is left alone when files make the body multipart or when
    // a Content-Type is already set.
    if (parts.GetCount() == 0 && !headers.Lookup(CVString("Content-Type"), contentType))
        AddHeader(CVString("Content-Type"), CVString("application/x-www-form-urlencoded"));
    Invalidate();
}

void CVHttpPost::AddFile(const CVString& name, const CVString& filePath, const CVString& contentType) {
    // Frees an earlier part of the same name first, as SetAt would merely overwrite its pointer.
    // If the new file cannot be opened, the name is left without a part.
    RemovePart(name);
    Invalidate();
    CVFile file;
    if (!file.Open(filePath, CVFile::kRead)) return;
    int size = file.GetLength();
    file.Close();
    if (size < 0) return;
    VHttpFilePart* part = VNew(VHttpFilePart, 1);
    if (!part) return;
    // The size is fixed here and later counted into Content-Length; the contents stay on disk
    // until Read needs them.
    part->size = size;
    part->data = nullptr;
    part->filePath = filePath;
    part->contentType = contentType;
    parts.SetAt(name, part);
    AddHeader(CVString("Content-Type"), CVString((std::string("multipart/form-data; boundary=") + kBoundary).c_str()));
}

// A raw body takes precedence over fields and files, which stay stored but are not sent. No
// Content-Type is set here.
void CVHttpPost::SetRawBody(const std::string& bytes) {
    rawBody = bytes;
    raw = true;
    Invalidate();
}

// Lays out the body if needed, then the head, and returns 0 if the body or the whole message would
// exceed INT_MAX bytes. The body comes first because its length goes into the head.
int CVHttpPost::Prepare() {
    if (bodyLength < 0) {
        fieldBytes.clear();
        // Raw and form bodies have no closing boundary, so one left from an earlier multipart
        // layout must not survive.
        closingBytes.clear();
        long long total = 0;
        void* pos = fields.GetStartPosition();
        if (raw) {
            fieldBytes = rawBody;
            total = static_cast<long long>(fieldBytes.size());
        } else if (parts.GetCount() == 0) {
            while (pos) {
                CVString name, value;
                fields.GetNextAssoc(pos, name, value);
                // Each pair adds at least a "=", so the string is non-empty from the second pair
                // on. Fields a=1 and b=2 give "a=1&b=2", a length of 7.
                if (!fieldBytes.empty()) fieldBytes += "&";
                fieldBytes += UrlEncoded(name) + "=" + UrlEncoded(value);
            }
            total = static_cast<long long>(fieldBytes.size());
        } else {
            while (pos) {
                CVString name, value;
                fields.GetNextAssoc(pos, name, value);
                // The line break before a boundary belongs to the boundary, not to the value, and
                // the very first boundary goes without it.
                if (!fieldBytes.empty()) fieldBytes += "\r\n";
                fieldBytes += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" +
                              Gbk(name) + "\"\r\n\r\n" + Gbk(value);
            }
            total = static_cast<long long>(fieldBytes.size());
            bool first = true;
            pos = parts.GetStartPosition();
            while (pos) {
                CVString name;
                void* p = nullptr;
                parts.GetNextAssoc(pos, name, p);
                VHttpFilePart* part = static_cast<VHttpFilePart*>(p);
                CVString fileName = part->filePath;
                fileName.Replace(static_cast<unsigned short>('\\'), static_cast<unsigned short>('/'));
                int slash = fileName.ReverseFind(static_cast<unsigned short>('/'));
                // Only the last path component is sent: "C:\data\a.jpg" becomes "C:/data/a.jpg",
                // the last slash is at 7, and "a.jpg" remains.
                if (slash >= 0) fileName = fileName.Mid(slash + 1, fileName.GetLength());
                std::string head = (first && fieldBytes.empty()) ? "" : "\r\n";
                head += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + Gbk(name) +
                        "\"; filename=\"" + Gbk(fileName) + "\"\r\nContent-Type: " + Gbk(part->contentType) +
                        "\r\n\r\n";
                part->partHeadBytes = head;
                part->partHead = CVString(head.c_str());
                // Counts the file by its recorded size without opening it. The sum is kept in a
                // long long so that several large files cannot overflow it before the INT_MAX
                // test.
                total += static_cast<long long>(head.size()) + part->size;
                first = false;
            }
            closingBytes = std::string("\r\n--") + kBoundary + "--";
            total += static_cast<long long>(closingBytes.size());
        }
        fieldText = CVString(fieldBytes.c_str());
        if (total > INT_MAX) return 0;
        bodyLength = static_cast<int>(total);
        // AddHeader empties the cached head, so the BuildHead call below includes the new length.
        AddHeader(CVString("Content-Length"), CVString(std::to_string(bodyLength).c_str()));
    }
    BuildHead();
    return static_cast<long long>(headBytes.size()) + bodyLength <= INT_MAX ? 1 : 0;
}

// Size of head and body together, or -1 when Prepare refuses the message.
int CVHttpPost::GetSize() {
    if (!Prepare()) return -1;
    return static_cast<int>(headBytes.size()) + bodyLength;
}

int CVHttpPost::Read(unsigned char* buffer, int offset, int length) {
    if (!buffer || offset < 0 || length < 1) return -1;
    if (!Prepare()) return -1;
    Cursor c{buffer, offset, 0, length};
    c.Take(headBytes);
    c.Take(fieldBytes);
    // These segments must follow the order and sizes Prepare counted. A raw body skips the parts,
    // just as it did there.
    void* pos = raw ? nullptr : parts.GetStartPosition();
    while (pos && !c.Full()) {
        CVString name;
        void* p = nullptr;
        parts.GetNextAssoc(pos, name, p);
        VHttpFilePart* part = static_cast<VHttpFilePart*>(p);
        c.Take(part->partHeadBytes);
        long long from, n;
        if (c.Overlap(part->size, &from, &n)) {
            // Opened anew for every read that reaches into it; a file that
            // cannot deliver the bytes announced in Content-Length fails the
            // read instead of sending a body of the wrong length.
            CVFile file;
            if (!file.Open(part->filePath, CVFile::kRead)) return -1;
            // A short read counts as failure too; the cursor moves only after the full n bytes
            // have arrived.
            bool ok = file.Seek(static_cast<int>(from), 0) == from &&
                      file.Read(buffer + c.copied, static_cast<unsigned>(n)) == static_cast<unsigned>(n);
            file.Close();
            if (!ok) return -1;
            c.copied += n;
            c.at += n;
        }
    }
    c.Take(closingBytes);
    return static_cast<int>(c.copied);
}

CVHttpRequestBase* CVHttpPost::Clone() {
    CVHttpPost* copy = VNew(CVHttpPost, 1);
    if (!copy) return nullptr;
    // This brings over any Content-Length header as well, but the copy's bodyLength is still -1,
    // so its first Prepare replaces that value.
    CopyBaseTo(copy);
    CopyMap(fields, copy->fields);
    if (raw) copy->SetRawBody(rawBody);
    std::vector<std::pair<CVString, const VHttpFilePart*>> entries;
    void* pos = parts.GetStartPosition();
    while (pos) {
        CVString name;
        void* p = nullptr;
        parts.GetNextAssoc(pos, name, p);
        entries.emplace_back(name, static_cast<const VHttpFilePart*>(p));
    }
    // Added in reverse for the same reason as in CopyMap: parts then go out in the same order as
    // in the source.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // Each request frees its own parts, so the pointers cannot be shared. The part heads are
        // not copied, as Prepare writes them.
        VHttpFilePart* dup = VNew(VHttpFilePart, 1);
        if (!dup) continue;
        dup->size = it->second->size;
        dup->data = nullptr;
        dup->filePath = it->second->filePath;
        dup->contentType = it->second->contentType;
        copy->parts.SetAt(it->first, dup);
    }
    return copy;
}

}  // namespace _tamor_vi
