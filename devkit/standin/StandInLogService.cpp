/*
 * Takes an uploaded log through a chain of checks and stores it only when all of them pass. Answer
 * has ParseMultipart split the body into parts, picks the form fields and the file out of them,
 * and has CheckLogDocument inflate the file and read its JSON. A LogUpload collects the findings
 * on the way and goes to the logger at the end, for refused uploads too. SetOutput has to succeed
 * before uploads arrive, since the target path is built from out_; mutex_ covers the logger and
 * the count of stored files.
 */
#include "devkit/standin/StandInLogService.h"

#include <cJSON.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "platform/file/FileReplacer.h"

namespace tamor_devkit {

namespace {

// A log document is at most a few kilobytes; the bound keeps a hostile
// upload from inflating without end.
constexpr std::size_t kMaxDocument = 1 << 20;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

// The value of `key=` in a header such as `form-data; name="x"`.
std::string Param(const std::string& header, const std::string& key) {
    size_t at = 0;
    while ((at = header.find(key + "=", at)) != std::string::npos) {
        // The key must open the header or follow a space or semicolon. Otherwise a search for
        // "name" would stop inside "filename=" and return the file's name as the field's.
        if (at == 0 || header[at - 1] == ' ' || header[at - 1] == ';') {
            size_t v = at + key.size() + 1;
            if (v < header.size() && header[v] == '"') {
                const size_t end = header.find('"', v + 1);
                // A quoted value ends at the next quote, with no escapes read, so it may hold a
                // semicolon. Without a closing quote the result is empty, the same as for a
                // missing key.
                return end == std::string::npos ? std::string() : header.substr(v + 1, end - v - 1);
            }
            const size_t end = header.find(';', v);
            return Trim(header.substr(v, end == std::string::npos ? std::string::npos : end - v));
        }
        at += key.size();
    }
    return std::string();
}

// A file name the service may store: a plain name of safe characters.
bool SafeFileName(const std::string& name) {
    // The shortest name accepted is one character plus the suffix, as in "a.dat".
    if (name.size() < 5 || name.size() > 64 || name.compare(name.size() - 4, 4, ".dat") != 0) return false;
    for (size_t i = 0; i + 4 < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // Neither a dot nor a slash is in the set, so "../x.dat" and "a.b.dat" are both refused
        // and the name cannot lead out of the output folder.
        if (!std::isalnum(c) && std::string("-_~+=,@").find(static_cast<char>(c)) == std::string::npos) return false;
    }
    return true;
}

}  // namespace

bool ParseMultipart(const std::string& contentType, const std::string& body, std::vector<FormPart>* parts,
                    std::string* why) {
    parts->clear();
    if (Lower(Trim(contentType)).compare(0, 19, "multipart/form-data") != 0) {
        *why = "not a multipart form";
        return false;
    }
    // Read from the header as sent, not from the lower-cased copy above, because a boundary is
    // case-sensitive.
    const std::string boundary = Param(contentType, "boundary");
    if (boundary.empty()) {
        *why = "no boundary";
        return false;
    }
    const std::string delimiter = "--" + boundary;
    // Text before the first delimiter is ignored.
    size_t at = body.find(delimiter);
    if (at == std::string::npos) {
        *why = "no part";
        return false;
    }
    for (;;) {
        // Here at stands on the first dash of a delimiter, both on entry and after each part.
        at += delimiter.size();
        if (body.compare(at, 2, "--") == 0) break;  // the closing delimiter
        if (body.compare(at, 2, "\r\n") != 0) {
            *why = "a delimiter without its line end";
            return false;
        }
        at += 2;
        const size_t headEnd = body.find("\r\n\r\n", at);
        if (headEnd == std::string::npos) {
            *why = "a part without the end of its headers";
            return false;
        }
        // The line end before a delimiter belongs to the delimiter, not to the part's body. As the
        // search starts after the blank line, an empty body still needs a line end of its own.
        const size_t next = body.find("\r\n" + delimiter, headEnd + 4);
        if (next == std::string::npos) {
            *why = "a part without the delimiter after it";
            return false;
        }
        FormPart part;
        size_t line = at;
        while (line < headEnd) {
            size_t end = body.find("\r\n", line);
            if (end == std::string::npos || end > headEnd) end = headEnd;
            const std::string text = body.substr(line, end - line);
            const size_t colon = text.find(':');
            // A header line without a colon is skipped, and a repeated header keeps its last
            // value.
            if (colon != std::string::npos)
                part.headers[Lower(Trim(text.substr(0, colon)))] = Trim(text.substr(colon + 1));
            line = end + 2;
        }
        const std::string disposition = part.headers["content-disposition"];
        part.name = Param(disposition, "name");
        part.fileName = Param(disposition, "filename");
        part.contentType = part.headers["content-type"];
        part.body = body.substr(headEnd + 4, next - headEnd - 4);
        if (part.name.empty()) {
            *why = "a part without a name";
            return false;
        }
        parts->push_back(part);
        // Skips the line end only, so that the next round starts on the delimiter's dashes again.
        at = next + 2;
        // The 65th part ends the parse. On this and other late failures parts still holds what was
        // read so far.
        if (parts->size() > 64) {
            *why = "too many parts";
            return false;
        }
    }
    return true;
}

bool CheckLogDocument(const std::string& packed, LogUpload* upload, std::string* why) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        *why = "no inflater";
        return false;
    }
    std::string doc;
    std::vector<unsigned char> chunk(16384);
    // The cast is needed because next_in is not const by default; inflate only reads the input.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        r = inflate(&z, Z_NO_FLUSH);
        doc.append(reinterpret_cast<char*>(chunk.data()), chunk.size() - z.avail_out);
        // Tested after each chunk, so doc can pass the bound by at most one chunk of 16384 bytes
        // before the loop stops. It also overrides a stream that ended in this very chunk.
        if (doc.size() > kMaxDocument) r = Z_MEM_ERROR;
        // All input is used and there was still room for output, so another call could make no
        // progress.
        if (r == Z_OK && z.avail_in == 0 && z.avail_out != 0) r = Z_DATA_ERROR;  // cut short
    }
    inflateEnd(&z);
    if (r != Z_STREAM_END) {
        *why = "the file is not one whole zlib stream";
        return false;
    }
    cJSON* root = cJSON_ParseWithLength(doc.data(), doc.size());
    const cJSON* head = cJSON_GetObjectItemCaseSensitive(root, "head");
    const cJSON* log = cJSON_GetObjectItemCaseSensitive(root, "log");
    // Text that does not parse gives a null root, and the lookups on it give null too, so bad JSON
    // is refused here as well.
    if (!cJSON_IsObject(head) || !cJSON_IsArray(log)) {
        cJSON_Delete(root);
        *why = "the document is not {\"head\": {...}, \"log\": [...]}";
        return false;
    }
    char* text = cJSON_PrintUnformatted(head);
    upload->head = text ? text : "";
    cJSON_free(text);
    upload->records = cJSON_GetArraySize(log);
    // head and log point into root, so this must come after their last use.
    cJSON_Delete(root);
    return true;
}

bool StandInLogService::SetOutput(const std::string& outDir, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    // The folder itself is the test, not the result of creating it, so one that already exists is
    // accepted. out_ changes only on success.
    if (!std::filesystem::is_directory(outDir, ec)) {
        *error = outDir + ": not a folder that can be written";
        return false;
    }
    out_ = outDir;
    return true;
}

void StandInLogService::Attach(LoopbackHttpServer& server) {
    server.setHandler([this](const ReceivedRequest& r) { return Answer(r); });
}

void StandInLogService::SetLogger(Logger logger) {
    std::lock_guard<std::mutex> hold(mutex_);
    logger_ = std::move(logger);
}

int StandInLogService::stored() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return stored_;
}

HttpReply StandInLogService::Answer(const ReceivedRequest& request) {
    LogUpload u;
    std::string why;
    const std::string path = request.target.substr(0, request.target.find('?'));
    std::vector<FormPart> parts;
    if (request.method != "POST" || path != "/up") {
        u.status = 404;
        u.error = request.method + " " + path + ": not the upload path";
    } else if (!ParseMultipart(request.header("Content-Type"), request.body, &parts, &why)) {
        u.status = 400;
        u.error = why;
    } else {
        const FormPart* file = nullptr;
        // A field sent twice keeps its last value. file points into parts, which must not change
        // from here on.
        for (const FormPart& p : parts) {
            if (p.name == "pd") u.pd = p.body;
            if (p.name == "os") u.os = p.body;
            if (p.name == "ver") u.ver = p.body;
            if (p.name == "im") u.im = p.body;
            if (p.name == "datafile") file = &p;
        }
        // The refusal is set first and only the last branch below clears it; status 0 then means
        // that all checks passed and the file may be written.
        u.status = 400;
        if (u.pd.empty() || u.os.empty() || u.im.empty())
            u.error = "a form field is missing (pd, os, im)";
        else if (u.ver != "2")
            u.error = "ver is not 2";
        else if (!file)
            u.error = "no datafile part";
        else if (Lower(file->contentType) != "application/octet-stream")
            u.error = "the datafile is not application/octet-stream";
        else if (!SafeFileName(file->fileName))
            u.error = "the file name is not a plain log name";
        else if (!CheckLogDocument(file->body, &u, &why))
            u.error = why;
        else
            u.status = 0;
        // Set for refused uploads too, so the logger can show which file was turned away.
        if (file) u.fileName = file->fileName;
        if (u.status == 0) {
            const std::string target = out_ + "/" + u.fileName;
            // Whole or not at all: a file cut by a full disk never stands
            // under the upload's name. The name is the client's: a link
            // of that name in the folder is replaced, never followed out.
            std::string failure;
            if (!tamor_platform::FileReplacer::WriteWhole(target, file->body.data(), file->body.size(), &failure,
                                                          tamor_platform::FileReplacer::Links::kReplace)) {
                u.status = 500;
                u.error = failure;
            } else {
                // A non-empty storedPath marks the upload as stored and is what raises the count
                // below. The configured status may itself be an error code; the file is kept all
                // the same.
                u.storedPath = target;
                u.status = status_;
            }
        }
    }
    Logger logger;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!u.storedPath.empty()) ++stored_;
        logger = logger_;
    }
    if (logger) logger(u);
    return HttpReply::Status(u.status, u.error.empty() ? "ok" : u.error);
}

}  // namespace tamor_devkit
