// SPDX-License-Identifier: UNLICENSED
pragma solidity ^0.8.20;

// The facility economy's calls, answered with the arguments solc decoded from the calldata,
// encoded again (as SpelEcho.sol does for the company game). The city tuple and the uint8
// arguments are decoded by solc's own rules: a word above 255 for a uint8 reverts.
contract SpelEcho5 {
    struct Stad {
        string id;
        string land;
        bytes profiel;
        bytes32[] bewijs;
    }

    function players(address a) external pure returns (bytes memory) { return abi.encode(a); }
    function priceOfNext(address a) external pure returns (bytes memory) { return abi.encode(a); }
    function buildCostOfNext(address a, uint256 k) external pure returns (bytes memory) { return abi.encode(a, k); }
    function kind(uint256 k) external pure returns (bytes memory) { return abi.encode(k); }
    function facility(uint256 id) external pure returns (bytes memory) { return abi.encode(id); }
    function tankOf(uint256 id) external pure returns (bytes memory) { return abi.encode(id); }
    function built(bytes32 stad, uint256 k) external pure returns (bytes memory) { return abi.encode(stad, k); }
    function hasFacilityIn(address a, bytes32 stad) external pure returns (bytes memory) { return abi.encode(a, stad); }
    function importOut(uint256 r) external pure returns (bytes memory) { return abi.encode(r); }
    function importDayCap(uint256 r) external pure returns (bytes memory) { return abi.encode(r); }
    function importedOn(uint256 key) external pure returns (bytes memory) { return abi.encode(key >> 128, uint128(key)); }
    function importPrice(uint256 r) external pure returns (bytes memory) { return abi.encode(r); }
    function IMPORT_ELECTRICITY_MILLI() external pure returns (bytes memory) { return ""; }
    function remaining() external pure returns (bytes memory) { return ""; }
    function starterStakeOf(address a) external pure returns (bytes memory) { return abi.encode(a); }

    function join(Stad calldata stad, uint8 k, string calldata validator) external pure returns (bytes memory) {
        return abi.encode(stad, k, validator);
    }

    function build(Stad calldata stad, uint8 k, uint8 cargo) external pure returns (bytes memory) {
        return abi.encode(stad, k, cargo);
    }

    function fill(uint256 id, uint256 r, uint256 n) external pure returns (bytes memory) { return abi.encode(id, r, n); }
    function drain(uint256 id, uint256 r, uint256 n) external pure returns (bytes memory) { return abi.encode(id, r, n); }
    function importBuy(uint256 id, uint256 n) external pure returns (bytes memory) { return abi.encode(id, n); }
    function sync(address a) external pure returns (bytes memory) { return abi.encode(a); }

    // What solc read of a city: its leaf as the contract would compute it, the profile's length and
    // the number of proof elements.
    function stadLeest(Stad calldata stad) external pure returns (bytes32, uint256, uint256) {
        return (keccak256(bytes.concat(keccak256(abi.encode(stad.id, stad.land, stad.profiel)))), stad.profiel.length,
                stad.bewijs.length);
    }
}
