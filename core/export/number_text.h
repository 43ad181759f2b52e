#pragma once
// Number forms of the mesh files: fixed-point decimals for OBJ, shortest
// round-trip reals for the glTF JSON.
#include <cstdint>
#include <string>

namespace kvx {

// Fixed point with exactly `decimals` (0..9) digits after the point, correctly
// rounded from the exact binary value with ties to even, never an exponent. A
// negative value keeps its sign even when it rounds to zero ("-0.00000").
void append_fixed(std::string& out, float value, int decimals);

// The shortest decimal that reads back to the same double, laid out as the
// glTF JSON writes it: "1.0", "0.8500000238418579", "1e21", "1.5e-7";
// non-finite values as null.
void append_json_real(std::string& out, double value);

void append_u64(std::string& out, uint64_t value);

}  // namespace kvx
