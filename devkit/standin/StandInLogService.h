#pragma once
// A stand-in for the log service of the engine's usage log, served by the
// loopback server: POST "/up" with a multipart form of the fields "pd",
// "os", "ver" ("2") and "im" and the file part "datafile"
// (application/octet-stream) holding one zlib-compressed log document.
// A sound upload is stored under its file name in the output folder and
// answered with the configured status (200 by default); anything else is
// answered 400 (404 for another path) and stores nothing.
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "devkit/net/LoopbackHttpServer.h"

namespace tamor_devkit {

// One part of a multipart form.
struct FormPart {
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string name, fileName, contentType, body;
};

// Splits a multipart body by the boundary of its Content-Type; false with
// why when it is not a well-formed form.
bool ParseMultipart(const std::string& contentType, const std::string& body, std::vector<FormPart>* parts,
                    std::string* why);

// What the service made of one upload.
struct LogUpload {
    int status = 0;
    std::string error;     // why it was refused
    std::string fileName;  // as sent
    std::string pd, os, ver, im;
    std::string head;  // the document's head as JSON text
    int records = -1;
    std::string storedPath;
};

// Checks a log document (the inflated file): an object with "head" and a
// "log" array; fills head and records, or gives why.
bool CheckLogDocument(const std::string& packed, LogUpload* upload, std::string* why);

class StandInLogService {
public:
    // Uploads are stored in outDir (made when missing).
    bool SetOutput(const std::string& outDir, std::string* error);
    // The status a sound upload is answered with.
    void SetStatus(int status) { status_ = status; }
    void Attach(LoopbackHttpServer& server);
    HttpReply Answer(const ReceivedRequest& request);

    using Logger = std::function<void(const LogUpload& upload)>;
    void SetLogger(Logger logger);
    int stored() const;

private:
    std::string out_;
    int status_ = 200;
    mutable std::mutex mutex_;
    Logger logger_;
    int stored_ = 0;
};

}  // namespace tamor_devkit
