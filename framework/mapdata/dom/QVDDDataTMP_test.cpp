/*
 * Loads freshly encoded 12 x 8 pictures and a plain text record through QVLoadPictureTile, one
 * table row at a time. Each row goes through the same key of one store, and the checks then look
 * at both sides: what the store still holds and what the entity contains.
 */
#include "framework/mapdata/dom/QVDDDataTMP.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/mapdata/QVDBGeoObj.h"
#include "framework/storage/VDataStorage.h"
#include "tools/datagen/ImageWriter.h"

namespace {

using _tamor_framework::CQVDBGeoImage;
using _tamor_framework::CQVDBGeoObjSet;
using _tamor_framework::CQVDBID;
using _tamor_framework::CQVTileStore;
using _tamor_framework::CreateDataStorageInstance;
using _tamor_framework::IVDataStorageInterface;
using _tamor_framework::kDataStorageSqliteClassId;
using _tamor_framework::QVDDEntityRef;
using _tamor_framework::QVLoadPictureTile;
using _tamor_framework::VCOM_OK;
using _tamor_vi::CVMutex;
using _tamor_vi::CVString;
using Bytes = std::vector<unsigned char>;

// The picture tiles (satellite JPEG, street-road PNG, panorama JPEG) load
// through one path: a picture of the kind's format becomes an entity, any
// other record is removed.
TEST(PictureTile, DecodesItsFormatAndRemovesWhatDoesNotDecode) {
    void* out = nullptr;
    ASSERT_EQ(CreateDataStorageInstance(CVString(kDataStorageSqliteClassId), &out), VCOM_OK);
    IVDataStorageInterface* store = static_cast<IVDataStorageInterface*>(out);
    store->Init(CVString(), CVString(), CVString("fifo"), 100, 0, 0);
    CVMutex lock;
    lock.Create(nullptr);
    CQVTileStore tiles(store, lock);

    // Three bytes a pixel, 12 * 8 * 3 = 288. Width and height differ, so swapped dimensions would
    // fail the checks below.
    const Bytes rgb(12 * 8 * 3, 90);
    const Bytes jpeg = tamor_datagen::EncodeRgbJpeg(12, 8, rgb, 80);
    const Bytes png = tamor_datagen::EncodeRgbPng(12, 8, rgb);
    const Bytes garbage = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'};
    // record, read as PNG, line layers, an entity, record kept
    struct Case {
        const char* name;
        const Bytes* record;
        bool png;
        int lineLayers;
        bool entity;
    } cases[] = {
        {"jpeg", &jpeg, false, 2, true},
        {"png", &png, true, 0, true},
        {"png read as jpeg", &png, false, 0, false},
        {"jpeg read as png", &jpeg, true, 0, false},
        {"garbage", &garbage, false, 2, false},
    };
    CQVDBID id;
    for (const Case& c : cases) {
        const CVString key("17_1_1");
        // The key is the same for every row, so the PNG of the second row has to replace the JPEG
        // that the first row left stored.
        ASSERT_EQ(tiles.Store(key, c.record->data(), static_cast<int>(c.record->size())), 1) << c.name;
        QVDDEntityRef e = QVLoadPictureTile(tiles, key, id, c.png, c.lineLayers);
        // Checked after the load: the record was stored just above, so its absence here shows that
        // the load removed it.
        EXPECT_EQ(store->Exists(key) != 0, c.entity) << c.name;
        ASSERT_EQ(e != nullptr, c.entity) << c.name;
        if (!e) continue;
        // The picture layer comes first, then the line layers: 1 + 2 = 3 for the JPEG row, 1 + 0 =
        // 1 for the PNG row.
        ASSERT_EQ(e->GetGeoLayerCount(), 1 + c.lineLayers) << c.name;
        CQVDBGeoObjSet** sets = nullptr;
        ASSERT_EQ(e->GetGeoLayers()[0]->GetObjSets(&sets), 1) << c.name;
        int w = 0, h = 0, bpp = 0;
        ASSERT_NE(static_cast<CQVDBGeoImage*>(sets[0]->GetData()[0])->GetImage(&w, &h, &bpp), nullptr) << c.name;
        EXPECT_EQ(w, 12) << c.name;
        EXPECT_EQ(h, 8) << c.name;
    }
    // A key that was never stored gives null as well, without any record to remove.
    EXPECT_EQ(QVLoadPictureTile(tiles, CVString("17_9_9"), id, false, 0), nullptr);
    store->UnInit();
    store->Release();
}

}  // namespace
