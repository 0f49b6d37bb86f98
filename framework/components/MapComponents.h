#pragma once
// Registers the factory of every map component this build has with the
// component registry, under its instance name: the map data engine, the
// style engine, the map control and the base-map layer (the other layers
// join as they are built). The logic layer calls it at engine start; a name
// already registered keeps its first factory.
namespace _tamor_framework {

// The number of factories newly registered.
int RegisterMapComponents();

}  // namespace _tamor_framework
