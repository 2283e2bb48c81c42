// SPDX-License-Identifier: UNLICENSED
// evm-version: cancun
pragma solidity ^0.8.20;

import "@openzeppelin/contracts/token/ERC20/ERC20.sol";
import "@openzeppelin/contracts/utils/cryptography/MerkleProof.sol";

// Doubles of the facility economy on evmd, written from what the app knows of it: the calls, the
// answers, the custom errors and the rules behind them. Tests deploy them, plant them at the
// economy's addresses and seed them through the setters marked "test".

// A resource token of the economy: an ERC-20 with 0 decimals, a remaining amount that only the
// economy's imports draw down, and a mint anyone may call (test).
contract SpelToken5 is ERC20 {
    uint256 public remaining;

    constructor(string memory name_, string memory symbol_, uint256 remaining_) ERC20(name_, symbol_) {
        remaining = remaining_;
    }

    function decimals() public pure override returns (uint8) {
        return 0;
    }

    function mint(address to, uint256 amount) external {
        _mint(to, amount);
    }

    // test
    function zetRemaining(uint256 n) external {
        remaining = n;
    }

    // An import: the world's stock goes down by what is minted.
    function importeer(address to, uint256 amount) external {
        remaining -= amount;
        _mint(to, amount);
    }
}

// The starter vault: the stakes of the starter grant.
contract SpelStarterKluis {
    mapping(address => uint256) public starterStakeOf;

    // test
    function zet(address player, uint256 wei_) external {
        starterStakeOf[player] = wei_;
    }
}

interface ISpelToken5 {
    function importeer(address to, uint256 amount) external;
    function remaining() external view returns (uint256);
}

interface IStarterKluis5 {
    function starterStakeOf(address player) external view returns (uint256);
}

contract SpelEconomie {
    error AlreadyJoined();
    error NotJoined();
    error BadCity();
    error AlreadyInCity();
    error NoSlot();
    error NotTierOne();
    error BadKind();
    error BadCargo();
    error TooMany();
    error EmptyValidator();
    error OtherNationality();
    error WrongPayment(uint256 expected, uint256 paid);
    error NotOwner();
    error NotImport();
    error ZeroAmount();
    error NoSuchResource();
    error NotAnInput();
    error OverCapacity(uint256 room, uint256 wanted);
    error InsufficientTank(uint256 held, uint256 wanted);

    struct Stad {
        string id;
        string land;
        bytes profiel;
        bytes32[] bewijs;
    }

    // The public getter answers five words, the text by its offset.
    struct Speler {
        bool lid;
        bytes32 nationaliteit;
        uint256 faciliteiten;
        string validator;
        uint256 gewicht;
    }

    // The public getter answers eleven words; words 4 to 8 mean nothing to the app.
    struct Faciliteit {
        address eigenaar;
        uint256 soort;
        uint256 grondstof;
        uint256 kwaliteit;
        bytes32 stad;
        uint256 gebouwd;
        uint256 vrij1;
        uint256 vrij2;
        uint256 vrij3;
        uint256 importDag;
        uint256 geimporteerd;
    }

    struct Soort {
        uint256 product;
        uint256 tier;
        uint256 uitvoer;
        uint256[9] invoer;
    }

    uint256 constant MAX_FACILITEITEN = 20;

    bytes32 public immutable CITY_ROOT;
    address public immutable kluis;
    address[9] public tokens;

    mapping(address => Speler) public players;
    mapping(uint256 => Faciliteit) public facility;
    mapping(uint256 => uint256[9]) private _tank;
    mapping(bytes32 => mapping(uint256 => uint256)) public built;
    mapping(address => mapping(bytes32 => bool)) public hasFacilityIn;
    mapping(uint256 => uint256) public importOut;
    mapping(uint256 => uint256) public importDayCap;
    mapping(uint256 => uint256) public importedOn;
    mapping(uint256 => uint256) public importPrice;
    uint256 public IMPORT_ELECTRICITY_MILLI;
    uint256 public prijs;
    uint256 public volgendeId = 1;

    Soort[16] private _soorten;
    mapping(uint256 => uint256[9]) private _kosten;

    constructor(bytes32 root, address kluis_, address[9] memory tokens_) {
        CITY_ROOT = root;
        kluis = kluis_;
        tokens = tokens_;
    }

    // ---- test setters ----

    function zetSoort(uint256 k, uint256 product, uint256 tier, uint256[9] calldata invoer) external {
        _soorten[k].product = product;
        _soorten[k].tier = tier;
        _soorten[k].invoer = invoer;
    }

    function zetKosten(uint256 k, uint256[9] calldata kosten) external {
        _kosten[k] = kosten;
    }

    function zetPrijs(uint256 wei_) external {
        prijs = wei_;
    }

    function zetImport(uint256 r, uint256 out, uint256 cap, uint256 price) external {
        importOut[r] = out;
        importDayCap[r] = cap;
        importPrice[r] = price;
    }

    function zetImportedOn(uint256 key, uint256 n) external {
        importedOn[key] = n;
    }

    function zetStroomMilli(uint256 n) external {
        IMPORT_ELECTRICITY_MILLI = n;
    }

    // ---- reads ----

    function kind(uint256 k)
        external
        view
        returns (uint256 product, uint256 tier, uint256 uitvoer, uint256[9] memory invoer, uint256[9] memory vrij)
    {
        if (k >= 16) revert BadKind();
        Soort storage s = _soorten[k];
        return (s.product, s.tier, s.uitvoer, s.invoer, vrij);
    }

    function tankOf(uint256 id) external view returns (uint256[9] memory) {
        return _tank[id];
    }

    function priceOfNext(address) public view returns (uint256) {
        return prijs;
    }

    function buildCostOfNext(address, uint256 k) public view returns (uint256[9] memory) {
        return _kosten[k];
    }

    // ---- transactions ----

    function join(Stad calldata stad, uint8 k, string calldata validator) external {
        Speler storage p = players[msg.sender];
        if (p.lid) revert AlreadyJoined();
        if (bytes(validator).length == 0) revert EmptyValidator();
        if (k >= 16) revert BadKind();
        if (_soorten[k].tier != 1 || k >= 14) revert NotTierOne();
        bytes32 sleutel = _plaats(stad, k);
        p.lid = true;
        p.nationaliteit = keccak256(bytes(stad.land));
        p.validator = validator;
        _nieuw(stad, sleutel, k, _soorten[k].product);
    }

    function build(Stad calldata stad, uint8 k, uint8 cargo) external payable {
        Speler storage p = players[msg.sender];
        if (!p.lid) revert NotJoined();
        if (k >= 16) revert BadKind();
        if (k == 14 ? (cargo < 4 || cargo > 8) : cargo != 0) revert BadCargo();
        if (p.faciliteiten >= MAX_FACILITEITEN) revert TooMany();
        if (keccak256(bytes(stad.land)) != p.nationaliteit) revert OtherNationality();
        bytes32 sleutel = _plaats(stad, k);
        uint256 price = priceOfNext(msg.sender);
        if (msg.value != price) revert WrongPayment(price, msg.value);
        uint256[9] memory kosten = _kosten[k];
        for (uint256 r = 0; r < 9; ++r) {
            if (kosten[r] > 0) IERC20(tokens[r]).transferFrom(msg.sender, address(this), kosten[r]);
        }
        _nieuw(stad, sleutel, k, k == 14 ? cargo : _soorten[k].product);
    }

    function fill(uint256 id, uint256 r, uint256 amount) external {
        if (amount == 0) revert ZeroAmount();
        if (r >= 9) revert NoSuchResource();
        Faciliteit storage f = facility[id];
        if (f.eigenaar == address(0)) revert NotOwner();
        bool neemt = f.soort >= 14 ? r == 2 : _soorten[f.soort].invoer[r] > 0;
        if (!neemt) revert NotAnInput();
        IERC20(tokens[r]).transferFrom(msg.sender, address(this), amount);
        _tank[id][r] += amount;
    }

    function drain(uint256 id, uint256 r, uint256 amount) external {
        if (amount == 0) revert ZeroAmount();
        if (r >= 9) revert NoSuchResource();
        if (facility[id].eigenaar != msg.sender) revert NotOwner();
        uint256 held = _tank[id][r];
        if (held < amount) revert InsufficientTank(held, amount);
        _tank[id][r] = held - amount;
        IERC20(tokens[r]).transfer(msg.sender, amount);
    }

    function importBuy(uint256 id, uint256 amount) external payable {
        Faciliteit storage f = facility[id];
        if (f.eigenaar != msg.sender) revert NotOwner();
        if (f.soort < 14) revert NotImport();
        if (amount == 0) revert ZeroAmount();
        uint256 r = f.grondstof;
        uint256 dag = block.timestamp / 86400;
        uint256 used = f.importDag == dag ? f.geimporteerd : 0;
        uint256 eigen = importOut[r] * f.kwaliteit / 100;
        uint256 ruimte = eigen > used ? eigen - used : 0;
        uint256 sleutel = (r << 128) | dag;
        uint256 wereld = importDayCap[r] > importedOn[sleutel] ? importDayCap[r] - importedOn[sleutel] : 0;
        if (wereld < ruimte) ruimte = wereld;
        uint256 rest = ISpelToken5(tokens[r]).remaining();
        if (rest < ruimte) ruimte = rest;
        if (amount > ruimte) revert OverCapacity(ruimte, amount);
        uint256 stroom = (amount * IMPORT_ELECTRICITY_MILLI + 999) / 1000;
        if (_tank[id][2] < stroom) revert InsufficientTank(_tank[id][2], stroom);
        uint256 kosten = amount * importPrice[r];
        if (msg.value != kosten) revert WrongPayment(kosten, msg.value);
        _tank[id][2] -= stroom;
        f.importDag = dag;
        f.geimporteerd = used + amount;
        importedOn[sleutel] += amount;
        ISpelToken5(tokens[r]).importeer(address(this), amount);
        _tank[id][r] += amount;
    }

    function sync(address player) external {
        Speler storage p = players[player];
        if (!p.lid) revert NotJoined();
        p.gewicht = p.faciliteiten * 1 ether + IStarterKluis5(kluis).starterStakeOf(player);
    }

    // ---- rules of a place ----

    function _plaats(Stad calldata stad, uint256 k) private view returns (bytes32 sleutel) {
        bytes32 blad = keccak256(bytes.concat(keccak256(abi.encode(stad.id, stad.land, stad.profiel))));
        if (stad.profiel.length != 32 || !MerkleProof.verifyCalldata(stad.bewijs, CITY_ROOT, blad)) revert BadCity();
        sleutel = keccak256(bytes(stad.id));
        if (hasFacilityIn[msg.sender][sleutel]) revert AlreadyInCity();
        uint8 slots = uint8(stad.profiel[2 * k]);
        if (slots == 0 || uint8(stad.profiel[2 * k + 1]) == 0) revert NoSlot();
        if (slots != 255 && built[sleutel][k] >= slots) revert NoSlot();
    }

    function _nieuw(Stad calldata stad, bytes32 sleutel, uint256 k, uint256 grondstof) private {
        uint256 id = volgendeId++;
        Faciliteit storage f = facility[id];
        f.eigenaar = msg.sender;
        f.soort = k;
        f.grondstof = grondstof;
        f.kwaliteit = uint8(stad.profiel[2 * k + 1]);
        f.stad = sleutel;
        f.gebouwd = block.number;
        built[sleutel][k] += 1;
        hasFacilityIn[msg.sender][sleutel] = true;
        players[msg.sender].faciliteiten += 1;
    }
}
