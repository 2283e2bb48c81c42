// SPDX-License-Identifier: UNLICENSED
// evm-version: cancun
pragma solidity ^0.8.20;

import "@openzeppelin/contracts/token/ERC20/IERC20.sol";
import "@openzeppelin/contracts/utils/cryptography/MerkleProof.sol";

// Doubles of the company game's contracts on evmd, written from what the app knows of them: the
// calls, answers, refusals and logs it relies on. Tests deploy them, plant them at the game's
// addresses (the six resource tokens are TestTokens with 0 decimals planted at theirs) and seed
// them through the setters marked "test".

interface IMintbaar {
    function mint(address to, uint256 amount) external;
}

interface IStakeLezer {
    function stakeOf(address delegator, string calldata operatorAddress) external view returns (uint256);
}

interface IStarterLezer {
    function starterStakeOf(address player) external view returns (uint256);
}

library Grondstoffen {
    function token(uint256 i) internal pure returns (address) {
        if (i == 0) return 0x32768A4C471914ED1b45f95ff731BaE02f9464b7;
        if (i == 1) return 0x43d2D640BCb14DbaC81C5724E823e7299adcC6fa;
        if (i == 2) return 0xC86dAbC9A141C5EdC1Dfe39cFDfFb1b20d0FD62D;
        if (i == 3) return 0x3fC47e9849582ed35edA472416d9a8dd38745C17;
        if (i == 4) return 0x61417380d65070Eafb336fd960b638D0C2Ed39a8;
        return 0xF736837f5E9C98a7418F83Be23CDcAD2f2037C44;
    }

    function isGrondstof(address t) internal pure returns (bool) {
        for (uint256 i = 0; i < 6; ++i) {
            if (token(i) == t) return true;
        }
        return false;
    }
}

contract SpelSpel {
    error BadCity();
    error AlreadyInCity();
    error AlreadyJoined();
    error NotJoined();
    error EmptyValidator();
    error NothingToClaim();
    error WrongPayment(uint256 expected, uint256 paid);
    error NoSuchResource();
    error ZeroAmount();
    error NotBoostable();
    error NotStaked(uint256 staked, uint256 wanted);

    // The two company-city logs: topic 0 one of these, topic 1 the player, data abi.encode(city).
    bytes32 constant JOINED = 0xc4959fb03bc29fc9c4bed7a98fb7905087c7e19cc645dffc09b6cc196453095e;
    bytes32 constant BOUGHT = 0x10a0e6a19dd5e9ea12422a301090b71c4683c962ecd98b810141866d6eb9b122;

    address constant VALIDATOR_STAKE = 0x03DD47B5973E1e8835216839Cc0157Af2D0DED16;
    address constant STARTER_STAKE = 0x8a3F3085F7155A56c9775277a28b0DB71B77CC81;

    struct Player {
        bool joined;
        bytes32 country;
        uint256 companies;
        string validator;
        uint256 weight;
    }

    // Slot 0 onwards: plantAt copies the first slots, so the seeded values come along.
    bytes32 public CITY_ROOT;
    uint256 public basisPrijs;
    string public standaardValidator;
    mapping(address => Player) public players;
    mapping(address => mapping(bytes32 => bool)) public hasCompanyIn;
    mapping(address => uint256[6]) private _pending;
    mapping(address => uint256[6]) private _staked;
    uint256[6] private _kosten;
    uint256[6] private _volleBoost;

    constructor(bytes32 root, uint256 prijs, string memory validator) {
        CITY_ROOT = root;
        basisPrijs = prijs;
        standaardValidator = validator;
    }

    // ---- test setters ----
    function zetWortel(bytes32 root) external { CITY_ROOT = root; }
    function zetPending(address p, uint256[6] calldata units) external { _pending[p] = units; }
    function zetKosten(uint256[6] calldata units) external { _kosten = units; }
    function zetVolleBoost(uint256[6] calldata units) external { _volleBoost = units; }
    function zetGewicht(address p, uint256 w) external { players[p].weight = w; }
    function zetPrijs(uint256 prijs) external { basisPrijs = prijs; }
    function zetStandaardValidator(string calldata v) external { standaardValidator = v; }

    // ---- reads ----
    function priceOfNext(address p) public view returns (uint256) { return basisPrijs * players[p].companies; }
    function buildCostOfNext(address) external view returns (uint256[6] memory) { return _kosten; }
    function pending(address p) external view returns (uint256[6] memory) { return _pending[p]; }
    function stakedOf(address p) external view returns (uint256[6] memory) { return _staked[p]; }
    function fullBoostOf(address) external view returns (uint256[6] memory) { return _volleBoost; }

    function _blad(string calldata city, string calldata country) private pure returns (bytes32) {
        return keccak256(bytes.concat(keccak256(abi.encode(city, country))));
    }

    function _stad(address p, string calldata city, string calldata country, bytes32[] calldata proof, bytes32 topic)
        private
    {
        if (!MerkleProof.verifyCalldata(proof, CITY_ROOT, _blad(city, country))) revert BadCity();
        bytes32 key = keccak256(bytes(city));
        if (hasCompanyIn[p][key]) revert AlreadyInCity();
        hasCompanyIn[p][key] = true;
        players[p].companies += 1;
        bytes memory data = abi.encode(city);
        assembly {
            log2(add(data, 32), mload(data), topic, p)
        }
    }

    // ---- transactions ----
    function join(string calldata city, string calldata country, bytes32[] calldata proof, string calldata validator)
        external
    {
        Player storage me = players[msg.sender];
        if (me.joined) revert AlreadyJoined();
        if (bytes(validator).length == 0) revert EmptyValidator();
        me.joined = true;
        me.country = keccak256(bytes(country));
        me.validator = validator;
        _stad(msg.sender, city, country, proof, JOINED);
    }

    function buyCompany(string calldata city, string calldata country, bytes32[] calldata proof) external payable {
        if (!players[msg.sender].joined) revert NotJoined();
        uint256 price = priceOfNext(msg.sender);
        if (msg.value != price) revert WrongPayment(price, msg.value);
        for (uint256 i = 0; i < 6; ++i) {
            if (_kosten[i] > 0) IERC20(Grondstoffen.token(i)).transferFrom(msg.sender, address(this), _kosten[i]);
        }
        _stad(msg.sender, city, country, proof, BOUGHT);
    }

    function stakeResource(uint256 i, uint256 units) external {
        if (i > 5) revert NoSuchResource();
        if (units == 0) revert ZeroAmount();
        if (!players[msg.sender].joined) revert NotJoined();
        if (_volleBoost[i] == 0) revert NotBoostable();
        IERC20(Grondstoffen.token(i)).transferFrom(msg.sender, address(this), units);
        _staked[msg.sender][i] += units;
    }

    function unstakeResource(uint256 i, uint256 units) external {
        if (i > 5) revert NoSuchResource();
        if (units == 0) revert ZeroAmount();
        uint256 have = _staked[msg.sender][i];
        if (have < units) revert NotStaked(have, units);
        _staked[msg.sender][i] = have - units;
        IERC20(Grondstoffen.token(i)).transfer(msg.sender, units);
    }

    function claim() external {
        uint256[6] memory owed = _pending[msg.sender];
        bool any = false;
        for (uint256 i = 0; i < 6; ++i) {
            if (owed[i] > 0) {
                any = true;
                IMintbaar(Grondstoffen.token(i)).mint(msg.sender, owed[i]);
            }
        }
        if (!any) revert NothingToClaim();
        delete _pending[msg.sender];
    }

    function sync(address p) external {
        Player storage who = players[p];
        if (!who.joined) revert NotJoined();
        string memory op = bytes(who.validator).length == 0 ? standaardValidator : who.validator;
        uint256 stake = IStakeLezer(VALIDATOR_STAKE).stakeOf(p, op) + IStarterLezer(STARTER_STAKE).starterStakeOf(p);
        who.weight = stake < 10 ether ? 0 : (stake / 1 ether) * who.companies;
    }

    function setValidator(string calldata operatorAddress) external {
        if (bytes(operatorAddress).length == 0) revert EmptyValidator();
        players[msg.sender].validator = operatorAddress;
    }
}

contract SpelMarkt {
    error NotAResource();
    error ZeroAmount();
    error ZeroPrice();
    error NotOpen();
    error NotSeller();
    error OwnListing();
    error WrongPayment(uint256 expected, uint256 paid);
    error ShortTransfer(uint256 received, uint256 listed);
    error NothingToWithdraw();

    struct Listing {
        address seller;
        address token;
        uint128 units;
        uint128 price;
        bool open;
    }

    Listing[] private _listings;
    mapping(address => uint256) public proceeds;

    function listingCount() external view returns (uint256) { return _listings.length; }

    function listings(uint256 id) external view returns (address, address, uint256, uint256, bool) {
        Listing storage l = _listings[id];
        return (l.seller, l.token, l.units, l.price, l.open);
    }

    function list(address token, uint128 units, uint128 price) external {
        if (!Grondstoffen.isGrondstof(token)) revert NotAResource();
        if (units == 0) revert ZeroAmount();
        if (price == 0) revert ZeroPrice();
        uint256 before = IERC20(token).balanceOf(address(this));
        IERC20(token).transferFrom(msg.sender, address(this), units);
        uint256 received = IERC20(token).balanceOf(address(this)) - before;
        if (received < units) revert ShortTransfer(received, units);
        _listings.push(Listing(msg.sender, token, units, price, true));
    }

    function buy(uint256 id) external payable {
        Listing storage l = _listings[id];
        if (!l.open) revert NotOpen();
        if (l.seller == msg.sender) revert OwnListing();
        if (msg.value != l.price) revert WrongPayment(l.price, msg.value);
        l.open = false;
        uint256 tax = (uint256(l.price) * 1000 + 9999) / 10000;
        proceeds[l.seller] += l.price - tax;
        IERC20(l.token).transfer(msg.sender, l.units);
    }

    function cancel(uint256 id) external {
        Listing storage l = _listings[id];
        if (!l.open) revert NotOpen();
        if (l.seller != msg.sender) revert NotSeller();
        l.open = false;
        IERC20(l.token).transfer(msg.sender, l.units);
    }

    function withdraw() external {
        uint256 owed = proceeds[msg.sender];
        if (owed == 0) revert NothingToWithdraw();
        proceeds[msg.sender] = 0;
        payable(msg.sender).transfer(owed);
    }

    // test: a listing in any state, without tokens (a market's history).
    function zetListing(address seller, address token, uint128 units, uint128 price, bool open) external {
        _listings.push(Listing(seller, token, units, price, open));
    }
}

// The validator stake read contract and the starter stake read contract, seeded by tests.
contract SpelStakeLezer {
    mapping(bytes32 => uint256) private _stake;
    mapping(address => uint256) public starterStakeOf;

    function stakeOf(address delegator, string calldata operatorAddress) external view returns (uint256) {
        return _stake[keccak256(abi.encode(delegator, operatorAddress))];
    }

    function zetStake(address delegator, string calldata operatorAddress, uint256 wei_) external {
        _stake[keccak256(abi.encode(delegator, operatorAddress))] = wei_;
    }

    function zetStarterStake(address p, uint256 wei_) external { starterStakeOf[p] = wei_; }
}

// The staking precompile at 0x…0800: delegate(delegator, operator, amount) from the delegator's own
// balance, which the double only records (the chain's staking module is not here). It refuses a
// delegator other than the sender and an amount above the sender's balance.
contract SpelStaking {
    mapping(bytes32 => uint256) public gedelegeerd;

    function delegate(address delegator, string calldata operatorAddress, uint256 amount) external returns (bool) {
        require(delegator == msg.sender, "delegator is not the sender");
        require(amount <= msg.sender.balance, "insufficient funds");
        gedelegeerd[keccak256(abi.encode(delegator, operatorAddress))] += amount;
        return true;
    }
}
