#pragma once
// General entities declared in a document's internal DTD subset. Only the declarations are read
// here; expansion (bounded in total size and depth) is the document builder's. External entities
// are recorded as such so a reference to one can be refused: nothing is ever fetched.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/result.hpp"

namespace tarnwhistle::core::xml {

struct EntityDeclaration {
    std::string value;     // replacement text, character references already replaced
    bool external = false; // declared with SYSTEM or PUBLIC: never loaded
};

class EntityTable {
public:
    // The declaration of a general entity, or null when the name was not declared.
    const EntityDeclaration* find(std::string_view name) const;
    // Keeps the first declaration of a name, as XML prescribes; later ones are ignored.
    void declare(std::string name, EntityDeclaration declaration);
    std::size_t size() const { return entities_.size(); }

private:
    std::unordered_map<std::string, EntityDeclaration> entities_;
};

// Reads the general-entity declarations of an internal subset (the text between '[' and ']' of
// a DOCTYPE). Element, attribute-list and notation declarations, comments, processing
// instructions and parameter entities are stepped over. `offset` is the absolute offset of the
// subset's first byte, used in error positions.
[[nodiscard]] Result<EntityTable> parse_internal_subset(std::string_view subset,
                                                        std::uint64_t offset);

} // namespace tarnwhistle::core::xml
