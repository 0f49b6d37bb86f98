#pragma once
// The generated page pictures the panels load, written once per test
// program into a folder of its own (what TAMOR_APP_PACKAGE names).
#include <gtest/gtest.h>

#include <string>

#include "testsupport/TempDir.h"
#include "tools/datagen/PageImageWriter.h"

namespace navigation_test {

inline const std::string& PanelImagesFolder() {
    static tamor_test::TempDir dir;
    static const bool written = [] {
        std::string why;
        const bool ok = tamor_datagen::WritePageImages(dir.path(), &why);
        EXPECT_TRUE(ok) << why;
        return ok;
    }();
    (void)written;
    return dir.path();
}

}  // namespace navigation_test
