// SPDX-License-Identifier: UNLICENSED
pragma solidity ^0.8.20;

// Answers every call of the company game, its market, tokens and staking contracts with the
// arguments solc decoded from the calldata, encoded again (abi.encode). A test compares that with
// the calldata the app built after its selector: equal bytes mean solc read every argument as the
// app meant it. solc's decoder reverts on calldata that is not canonical for the types (an address
// word with high bits, a uint128 above its range, an offset or length past the end).
contract SpelEcho {
    // ---- game ----
    function CITY_ROOT() external pure returns (bytes memory) { return ""; }
    function players(address a) external pure returns (bytes memory) { return abi.encode(a); }
    function priceOfNext(address a) external pure returns (bytes memory) { return abi.encode(a); }
    function buildCostOfNext(address a) external pure returns (bytes memory) { return abi.encode(a); }
    function pending(address a) external pure returns (bytes memory) { return abi.encode(a); }
    function stakedOf(address a) external pure returns (bytes memory) { return abi.encode(a); }
    function fullBoostOf(address a) external pure returns (bytes memory) { return abi.encode(a); }
    function hasCompanyIn(address a, bytes32 stad) external pure returns (bytes memory) { return abi.encode(a, stad); }

    function join(string calldata stad, string calldata land, bytes32[] calldata bewijs, string calldata validator)
        external pure returns (bytes memory)
    {
        return abi.encode(stad, land, bewijs, validator);
    }

    function buyCompany(string calldata stad, string calldata land, bytes32[] calldata bewijs)
        external pure returns (bytes memory)
    {
        return abi.encode(stad, land, bewijs);
    }

    function stakeResource(uint256 i, uint256 n) external pure returns (bytes memory) { return abi.encode(i, n); }
    function unstakeResource(uint256 i, uint256 n) external pure returns (bytes memory) { return abi.encode(i, n); }
    function claim() external pure returns (bytes memory) { return ""; }
    function sync(address a) external pure returns (bytes memory) { return abi.encode(a); }
    function setValidator(string calldata v) external pure returns (bytes memory) { return abi.encode(v); }

    // ---- market ----
    function list(address token, uint128 units, uint128 price) external pure returns (bytes memory) {
        return abi.encode(token, units, price);
    }
    function buy(uint256 id) external pure returns (bytes memory) { return abi.encode(id); }
    function cancel(uint256 id) external pure returns (bytes memory) { return abi.encode(id); }
    function proceeds(address a) external pure returns (bytes memory) { return abi.encode(a); }
    function withdraw() external pure returns (bytes memory) { return ""; }
    function listingCount() external pure returns (bytes memory) { return ""; }
    function listings(uint256 id) external pure returns (bytes memory) { return abi.encode(id); }

    // ---- tokens and staking ----
    function balanceOf(address a) external pure returns (bytes memory) { return abi.encode(a); }
    function allowance(address a, address b) external pure returns (bytes memory) { return abi.encode(a, b); }
    function approve(address a, uint256 n) external pure returns (bytes memory) { return abi.encode(a, n); }
    function stakeOf(address a, string calldata v) external pure returns (bytes memory) { return abi.encode(a, v); }
    function starterStakeOf(address a) external pure returns (bytes memory) { return abi.encode(a); }
    function delegate(address a, string calldata v, uint256 n) external pure returns (bytes memory) {
        return abi.encode(a, v, n);
    }

    // ---- every kind of the encoder at once, a tuple with a dynamic member among them ----
    struct Mengsel {
        string tekst;
        uint256 getal;
        bytes data;
        bytes32[] lijst;
    }

    function alles(uint256 u, address a, bytes32 b, string calldata t, bytes calldata d, bytes32[] calldata l,
                   Mengsel calldata m) external pure returns (bytes memory)
    {
        return abi.encode(u, a, b, t, d, l, m);
    }

    // What solc counted: the byte length of a text and the number of list elements.
    function tel(string calldata t, bytes32[] calldata l) external pure returns (uint256, uint256) {
        return (bytes(t).length, l.length);
    }
}
