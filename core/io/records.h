/*
 * Declares a reader and a writer for each stored scene record, from a transform up to the whole
 * Document. Readers fill their out argument from a json::Value and return a DErr; writers emit the
 * record into a json::Writer. The name tables give the stored spelling of each variant, and their
 * sizes fix how many variants each kind stores.
 */
#pragma once
// The stored form of every document record: readers from the JSON value tree
// and writers into the pretty writer.
#include <vector>

#include "io/decode.h"
#include "io/json_writer.h"
#include "scene/types.h"

namespace kvx::io {

// Each reader takes the value that holds one record and fills out, so check the returned DErr
// before using out.
DErr read_transform(const json::Value& v, Transform& out);
DErr read_modifiers(const json::Value& v, Modifiers& out);
DErr read_material(const json::Value& v, Material& out);
DErr read_surface_grid(const json::Value& v, SurfaceGrid& out);
DErr read_environment(const json::Value& v, Environment& out);
DErr read_shape(const json::Value& v, Shape& out);
DErr read_array_mode(const json::Value& v, ArrayMode& out);
DErr read_node_kind(const json::Value& v, NodeKind& out);
DErr read_node(const json::Value& v, Node& out);
DErr read_node_list(const json::Value& v, std::vector<Node>& out);
DErr read_document(const json::Value& v, Document& out);

// Writers return nothing and append to w, so the order of the calls sets the order of the stored
// output.
void write_transform(json::Writer& w, const Transform& t);
void write_modifiers(json::Writer& w, const Modifiers& m);
void write_material(json::Writer& w, const Material& m);
void write_surface_grid(json::Writer& w, const SurfaceGrid& g);
void write_environment(json::Writer& w, const Environment& e);
void write_shape(json::Writer& w, const Shape& s);
void write_array_mode(json::Writer& w, const ArrayMode& a);
void write_node_kind(json::Writer& w, const NodeKind& k);
void write_node(json::Writer& w, const Node& n);
void write_document(json::Writer& w, const Document& d);

// Variant names in code order, as stored.
extern const std::string_view kCsgOpNames[4];
// BlendMode::Smooth, the default blend mode in combine_bounds, is one of these two names.
extern const std::string_view kBlendModeNames[2];
extern const std::string_view kTextureKindNames[8];
extern const std::string_view kSphereModeNames[2];
extern const std::string_view kShapeNames[10];
extern const std::string_view kArrayModeNames[4];
extern const std::string_view kNodeKindNames[6];

}  // namespace kvx::io
