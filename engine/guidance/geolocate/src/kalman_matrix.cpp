/*
 * Implements small dense matrix arithmetic on row pointer arrays, from allocation up to inversion.
 * Each operation first tests its data and shapes through one logging helper and returns false
 * before touching its result if a test fails. The inversion is built from the row operations,
 * applied in step to the input and to an output that starts as the identity. Matrix records are
 * passed by value, so copies share the same rows and a change made through one is seen through the
 * others.
 */
#include "engine/guidance/geolocate/src/kalman_matrix.h"

#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviMem.h"

namespace navi {

namespace {

// Hands ok back so that tests can be chained with && and ||; the chain stops at the first failure,
// which is then the one condition logged.
bool Check(bool ok, const char* op, const char* condition) {
    if (!ok) NLog(5, "%s: engine/guidance/geolocate/src/kalman_matrix: %s\n", op, condition);
    return ok;
}

// #cond turns the condition's source text into the log message, so renaming a parameter changes
// the log line, and the tests search for that text.
#define KM_CHECK(cond, op) Check((cond), (op), #cond)

bool HasData(const Matrix& m, const char* op) {
    return KM_CHECK(m.data != NULL, op) && KM_CHECK(m.rows > 0 && m.cols > 0, op);
}

bool RowInRange(const Matrix& m, int r, const char* op) { return KM_CHECK(r >= 0 && r < m.rows, op); }

}  // namespace

Matrix alloc_matrix(int rows, int cols) {
    Matrix m = {0, 0, nullptr};
    // The bounds are tested before the casts to unsigned, so a negative count never reaches the
    // size calculation.
    if (!KM_CHECK(rows > 0 && cols > 0 && rows <= 4096 && cols <= 4096, "alloc_matrix")) return m;
    auto** data = static_cast<double**>(NMALLOC(sizeof(double*) * static_cast<unsigned>(rows)));
    if (!Check(data != nullptr, "alloc_matrix", "m.data != NULL")) return m;
    for (int i = 0; i < rows; ++i) {
        // Nothing here clears the row, so the zeros of a fresh matrix have to come from NMALLOC.
        data[i] = static_cast<double*>(NMALLOC(sizeof(double) * static_cast<unsigned>(cols)));
        if (!Check(data[i] != nullptr, "alloc_matrix", "m.data[i]")) {
            // Only rows 0 to i - 1 exist at this point; m still has null data, so the caller can
            // pass it to free_matrix.
            for (int k = 0; k < i; ++k) NFree(data[k]);
            NFree(data);
            return m;
        }
    }
    m.rows = rows;
    m.cols = cols;
    m.data = data;
    return m;
}

// The record is a copy, so the caller's data pointer keeps its old value and must not be used or
// freed again.
void free_matrix(Matrix m) {
    if (!m.data) return;
    for (int i = 0; i < m.rows; ++i) NFree(m.data[i]);
    NFree(m.data);
}

bool set_matrix_values(Matrix m, const double* values, int count) {
    if (!HasData(m, "set_matrix") || !KM_CHECK(count == m.rows * m.cols, "set_matrix")) return false;
    // Values are taken row by row: in a 2 x 3 matrix values[4] lands in row 1, column 1.
    for (int i = 0; i < m.rows; ++i)
        for (int j = 0; j < m.cols; ++j) m.data[i][j] = values[i * m.cols + j];
    return true;
}

bool set_identity_matrix(Matrix m) {
    if (!HasData(m, "set_identity_matrix") || !KM_CHECK(m.rows == m.cols, "set_identity_matrix")) return false;
    for (int i = 0; i < m.rows; ++i)
        for (int j = 0; j < m.cols; ++j) m.data[i][j] = (i == j) ? 1.0 : 0.0;
    return true;
}

bool add_matrix(Matrix a, Matrix b, Matrix c) {
    const char* op = "add_matrix";
    if (!HasData(a, op) || !HasData(b, op) || !HasData(c, op)) return false;
    if (!KM_CHECK(a.rows == b.rows, op) || !KM_CHECK(a.rows == c.rows, op) || !KM_CHECK(a.cols == b.cols, op) ||
        !KM_CHECK(a.cols == c.cols, op))
        return false;
    // Each element depends only on the same position in a and b, so c may be one of them.
    for (int i = 0; i < a.rows; ++i)
        for (int j = 0; j < a.cols; ++j) c.data[i][j] = a.data[i][j] + b.data[i][j];
    return true;
}

bool multiply_matrix(Matrix a, Matrix b, Matrix c) {
    const char* op = "multiply_matrix";
    if (!HasData(a, op) || !HasData(b, op) || !HasData(c, op)) return false;
    // Every element of c needs a whole row of a and a whole column of b, so writing into either of
    // them would spoil later sums.
    if (!KM_CHECK(a.cols == b.rows, op) || !KM_CHECK(a.rows == c.rows, op) || !KM_CHECK(b.cols == c.cols, op) ||
        !KM_CHECK(c.data != a.data && c.data != b.data, op))
        return false;
    for (int i = 0; i < c.rows; ++i) {
        for (int j = 0; j < c.cols; ++j) {
            double sum = 0.0;
            for (int k = 0; k < a.cols; ++k) sum += a.data[i][k] * b.data[k][j];
            c.data[i][j] = sum;
        }
    }
    return true;
}

bool swap_rows(Matrix m, int r1, int r2) {
    const char* op = "swap_rows";
    if (!HasData(m, op) || !KM_CHECK(r1 != r2, op) || !RowInRange(m, r1, op) || !RowInRange(m, r2, op)) return false;
    // Only the pointers change places, so the cost does not depend on cols; a row pointer fetched
    // earlier now belongs to the other row index.
    double* t = m.data[r1];
    m.data[r1] = m.data[r2];
    m.data[r2] = t;
    return true;
}

bool scale_row(Matrix m, int r, double scalar) {
    const char* op = "scale_row";
    if (!HasData(m, op) || !KM_CHECK(scalar != 0.0, op) || !RowInRange(m, r, op)) return false;
    for (int j = 0; j < m.cols; ++j) m.data[r][j] *= scalar;
    return true;
}

bool shear_row(Matrix m, int r1, int r2, double scalar) {
    const char* op = "shear_row";
    if (!HasData(m, op) || !KM_CHECK(r1 != r2, op) || !RowInRange(m, r1, op) || !RowInRange(m, r2, op)) return false;
    for (int j = 0; j < m.cols; ++j) m.data[r1][j] += scalar * m.data[r2][j];
    return true;
}

// Reduces input to the identity column by column while output receives the same row operations.
// For {0, 2; 4, 0} the rows are swapped to {4, 0; 0, 2}, then scaled by 0.25 and 0.5, which turns
// the swapped identity into the inverse {0, 0.25; 0.5, 0}.
bool destructive_invert_matrix(Matrix input, Matrix output) {
    const char* op = "destructive_invert_matrix";
    if (!HasData(input, op) || !HasData(output, op)) return false;
    if (!KM_CHECK(input.rows == input.cols, op) || !KM_CHECK(input.rows == output.rows, op) ||
        !KM_CHECK(input.rows == output.cols, op) || !KM_CHECK(input.data != output.data, op))
        return false;
    set_identity_matrix(output);
    const int n = input.rows;
    for (int i = 0; i < n; ++i) {
        if (input.data[i][i] == 0.0) {
            int j = i + 1;
            while (j < n && input.data[j][i] == 0.0) ++j;
            // No row is left to supply a pivot, so the matrix is singular; both matrices are left
            // half worked and output holds no inverse.
            if (j == n) return false;
            swap_rows(input, i, j);
            swap_rows(output, i, j);
        }
        // The factor is taken before scaling, because scale_row turns the pivot itself into 1 and
        // output needs the same factor.
        double s = 1.0 / input.data[i][i];
        scale_row(input, i, s);
        scale_row(output, i, s);
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            // Saved first for the same reason: the shear on input clears this entry. Rows above
            // the pivot are cleared too, so no back substitution is needed.
            double f = -input.data[j][i];
            if (f == 0.0) continue;
            shear_row(input, j, i, f);
            shear_row(output, j, i, f);
        }
    }
    return true;
}

}  // namespace navi
