#pragma once
// GPS and sensor track files of the engine's test tool: a recorder that
// writes the location results of a drive as text lines into a file named
// after the local time, and players that hand out the records of a track
// file one at a time, as fast as asked or paced by the recorded ticks on the
// engine clock.
//
// Track lines (each ended by CR LF, positions in WGS-84 degrees):
//   2,lon,lat,speed,angle,hPrecision,Y:M:D:h:m:s,vPrecision,tick,extra
//   3,value,Y:M:D:h:m:s,tick        (satellite status; 1,... is a marker)
// Read back, positions are GCJ-02 like every position inside the engine.
// A track object has no lock: its owner serialises the calls.
#include <cstdint>
#include <string>

#include "engine/guidance/geolocate/PositioningRecords.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VFile.h"

namespace navi {

#pragma pack(push, 4)

// One track record as the geolocation hands it over (236 bytes).
struct _GL_GPS_Track_Item_t {
    int32_t type;   // 1 marker, 2 GPS fix, 3 satellite status
    uint16_t year;  // local date and time of recording
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t pad;
    uint32_t reserved;
    uint32_t tick;         // engine tick when the record was added
    int32_t extra;         // last field of a type-2 line
    uint8_t payload[212];  // type 2: a _GPS_Item_t; type 3: the satellite record
};

#pragma pack(pop)

static_assert(sizeof(_GL_GPS_Track_Item_t) == 236, "track record is 236 bytes");

// The payload views of a track record (copied field-wise: the payload has no
// alignment of its own).
_GPS_Item_t GL_TrackItemGps(const _GL_GPS_Track_Item_t& r);
void GL_SetTrackItemGps(_GL_GPS_Track_Item_t& r, const _GPS_Item_t& item);
int32_t GL_TrackItemValue(const _GL_GPS_Track_Item_t& r);  // the satellite record's word at offset 12
void GL_SetTrackItemValue(_GL_GPS_Track_Item_t& r, int32_t value);

// Where recordings take their local time from; VGetLocalTime unless a
// replay at a set time (a test) chose another. Null restores the default.
using GLLocalTimeFn = int (*)(_tamor_vi::tagVTime*);
void GL_SetLocalTimeSource(GLLocalTimeFn fn);
int GL_GetLocalTime(_tamor_vi::tagVTime* t);

// An unsigned decimal at the start of s (0 unless it begins with a digit).
uint32_t GL_ParseTick(const char* s);

// The loaded text of a track file and its reading and pacing state, shared by
// the GPS and the sensor players.
class CGLTrackText {
public:
    CGLTrackText() = default;
    ~CGLTrackText();
    CGLTrackText(const CGLTrackText&) = delete;
    CGLTrackText& operator=(const CGLTrackText&) = delete;

    // Reads the whole file; 1, or 0 (no data) when it cannot be read.
    int Load(const _tamor_vi::CVString& path);
    void Free();
    bool HasData() const { return m_data != nullptr; }

    // The next line (without its LF, or CR LF) into buf (cap bytes,
    // zero-terminated). false, the position unchanged, when no complete line
    // is left: the end of the data before an LF, or a line of cap bytes or
    // more.
    bool ReadLine(char* buf, int cap);
    // The number (from 1) of the line that begins at position at.
    int LineAt(int at) const;

    // Paced release of a record with tick `tick` read from the line that
    // began at lineStart: true when it is due now (the pacing state then
    // moves on), false when not yet (the position goes back to lineStart).
    bool Release(uint32_t tick, int lineStart);
    void ClearPacing();

    int pos = 0;                 // read position
    int rewindPos = 0;           // start of the line after the last released record
    uint32_t lastTick = 0;       // tick of the last released record
    uint32_t lastLocalTick = 0;  // engine tick at that release

private:
    char* m_data = nullptr;
    int m_length = 0;
};

class CGLGPSTrack {
public:
    static constexpr int kWriteBufferSize = 102400;
    static constexpr int kFlushCount = 400;
    static constexpr int kPathUnits = 256;
    static constexpr int kLineMax = 256;

    // Record mode writes, play mode reads.
    explicit CGLGPSTrack(int recordMode = 0);
    virtual ~CGLGPSTrack();
    CGLGPSTrack(const CGLGPSTrack&) = delete;
    CGLGPSTrack& operator=(const CGLGPSTrack&) = delete;

    // Closes what is open and opens path: record mode creates it for
    // writing, play mode reads it whole. 1, or 0 when the path does not fit
    // or the file cannot be opened (a play track then has no data).
    int Open(const unsigned short* path);
    // On: a new recording "T_yymmddhhmmss.txt" in the record folder; off:
    // the recording is flushed and closed. 1 on success.
    int SetRecord(int on);
    // The folder of new recordings (ending in "/"); empty: the Documents
    // folder of the engine.
    void SetRecordFolder(const unsigned short* folder);
    // Record mode: appends a copy stamped with the local time and the engine
    // tick; 400 held records are flushed. 1, or 0 in play mode, for null or
    // once a write of the recording has failed.
    int AddRecord(const _GL_GPS_Track_Item_t* record);
    // Play mode: 1 with a record (*end 0) or at the end of the track (*end
    // 1); 0 when nothing is due yet, a line is malformed (it is consumed) or
    // no data is loaded.
    int GetRecord(_GL_GPS_Track_Item_t* out, int* end, int paced);
    // Record mode: drops the held records and clears the write buffer.
    void Reset();
    // Record mode: flushes, writes the file through to the disk and closes
    // it. 0 on success, else -1 with GetWriteFailure saying why; a recording
    // that could not be written whole does not stay under its name: it is
    // removed when nothing reached it, else renamed to NAME.partial.
    int Close();
    // Writes every held record, in as many buffer-fulls as needed, and
    // empties the array. 1 when everything was written; 0 on a failed write
    // (a short write, a full disk), which ends the recording: what was not
    // written is dropped and nothing more is taken.
    int Flush();
    // Record mode: why the recording could not be written ("cannot write
    // PATH: No space left on device"); empty while nothing failed.
    const std::string& GetWriteFailure() const { return m_writeFailure; }

    const unsigned short* GetPath() const { return m_path; }
    int GetRecordCount() const { return m_records.GetSize(); }
    int IsRecordMode() const { return m_recordMode; }
    // Play mode: a file is loaded.
    int HasData() const { return m_text.HasData() ? 1 : 0; }
    // Start of the next line to read (play mode).
    int GetReadPos() const { return m_text.pos; }
    // After GetRecord returned 0 for a malformed line: its number (from 1)
    // and what is wrong with it; 0 and "" otherwise.
    int GetBadLine() const { return m_badLine; }
    const char* GetBadLineWhy() const { return m_badWhy; }

private:
    // 1, or 0 with m_badWhy set.
    int ParseLine(const char* line, _GL_GPS_Track_Item_t* out);
    int Malformed(const char* why);

    int m_badLine = 0;
    const char* m_badWhy = "";

    unsigned short m_path[kPathUnits] = {};
    _tamor_vi::CVArray<_GL_GPS_Track_Item_t, _GL_GPS_Track_Item_t&> m_records;
    char* m_writeBuffer = nullptr;
    int m_recordMode = 0;
    _tamor_vi::CVFile m_file;
    CGLTrackText m_text;
    _tamor_vi::CVString m_folder;
    std::string m_writeFailure;

    // Records the first failed write of the recording (errno e) and closes it.
    int WriteFailed(int e);
};

}  // namespace navi
