#pragma once

namespace kyrozand::TodosFeature {

// Puts the to-dos into the running program: the count wing beside the closed panel,
// the tool on the tools tab, the settings pane and the symbols they draw. The store is
// made by the first of them that is built.
void install();

} // namespace kyrozand::TodosFeature
