#pragma once
// Small dense matrices of doubles for dead reckoning's state propagation and
// frame rotations (at most 4 x 4). A Matrix is a small record pointing at
// separately allocated rows; it is passed by value and freed once. Results go
// into caller-supplied matrices; only alloc_matrix allocates.
//
// A broken shape or argument condition is reported to the caller (false, and
// a log line naming the operation and the condition) rather than stopping
// the process.
#include <cstdint>

namespace navi {

struct Matrix {
    int32_t rows;
    int32_t cols;
    double** data;  // rows pointers to cols doubles each; null when not allocated
};

// A rows x cols matrix of zeros; data is null (and rows, cols 0) when a shape
// is below 1 or memory is out.
Matrix alloc_matrix(int rows, int cols);
// Frees every row and the row array; a matrix without data is ignored.
void free_matrix(Matrix m);

// Fills m row by row from exactly rows x cols values.
bool set_matrix_values(Matrix m, const double* values, int count);
template <typename... T>
bool set_matrix(Matrix m, T... values) {
    const double v[sizeof...(T) + 1] = {static_cast<double>(values)...};
    return set_matrix_values(m, v, static_cast<int>(sizeof...(T)));
}

// m must be square.
bool set_identity_matrix(Matrix m);
// c = a + b, all of one shape.
bool add_matrix(Matrix a, Matrix b, Matrix c);
// c = a x b; a.cols == b.rows, c is a.rows x b.cols and is neither a nor b.
bool multiply_matrix(Matrix a, Matrix b, Matrix c);
// Row operations: exchange two row pointers; row r *= scalar (non-zero);
// row r1 += scalar x row r2.
bool swap_rows(Matrix m, int r1, int r2);
bool scale_row(Matrix m, int r, double scalar);
bool shear_row(Matrix m, int r1, int r2, double scalar);

// output = input^-1 by Gauss-Jordan elimination, swapping in the first lower
// row with a non-zero entry when a pivot is 0. input is destroyed (the
// identity on success). false for a singular input or a broken shape.
bool destructive_invert_matrix(Matrix input, Matrix output);

}  // namespace navi
