// SPDX-License-Identifier: UNLICENSED
pragma solidity ^0.8.20;

// The ERC-5564 announcer as the standard writes it: one event per call, nothing stored.
contract ERC5564Announcer {
    event Announcement(
        uint256 indexed schemeId,
        address indexed stealthAddress,
        address indexed caller,
        bytes ephemeralPubKey,
        bytes metadata
    );

    function announce(uint256 schemeId, address stealthAddress, bytes memory ephemeralPubKey, bytes memory metadata)
        external
    {
        emit Announcement(schemeId, stealthAddress, msg.sender, ephemeralPubKey, metadata);
    }
}

// The part of the ERC-6538 registry that the wallet uses: registering one's own keys and reading
// anybody's, by scheme id.
contract ERC6538Registry {
    event StealthMetaAddressSet(address indexed registrant, uint256 indexed schemeId, bytes stealthMetaAddress);

    mapping(address registrant => mapping(uint256 schemeId => bytes)) public stealthMetaAddressOf;

    function registerKeys(uint256 schemeId, bytes calldata stealthMetaAddress) external {
        stealthMetaAddressOf[msg.sender][schemeId] = stealthMetaAddress;
        emit StealthMetaAddressSet(msg.sender, schemeId, stealthMetaAddress);
    }
}
