-- The Haskell 2010 Prelude of the base library.
--
-- Everything here is plain Haskell 2010 except the primitive declarations
-- ("primitive NAME :: TYPE"), a form allowed only in the base library: such a
-- name has no Haskell definition, the evaluator implements it. Lists, tuples
-- and unit are built-in syntax; the primitive types Char, Int, Integer, Float
-- and Double are empty data declarations whose values come from literals and
-- primitives.
--
-- Besides the names of the Report, this Prelude exports (%) from Data.Ratio,
-- so that rational constants can be written as fromRational (n % d).
--
-- Base-library modules import a few entities that Prelude does not export
-- (Ratio, numerator, denominator, the character predicates and primitives) by
-- naming them in an import list of Prelude: Data.Ratio and Data.Char do so.
--
-- Primitive operations (all declared in this module):
--
--   Integer (unbounded):
--     primIntegerAdd, primIntegerSub, primIntegerMul
--                         :: Integer -> Integer -> Integer
--     primIntegerQuot, primIntegerRem
--                         :: Integer -> Integer -> Integer   (truncating; divisor /= 0)
--     primIntegerEq, primIntegerLt :: Integer -> Integer -> Bool
--     primShowInteger     :: Integer -> String              (decimal, '-' if negative)
--   Int (64 bits, two's complement, arithmetic wraps around):
--     primIntAdd, primIntSub, primIntMul :: Int -> Int -> Int
--     primIntQuot, primIntRem  :: Int -> Int -> Int          (truncating; divisor /= 0)
--     primIntEq, primIntLt     :: Int -> Int -> Bool
--     primIntMinBound, primIntMaxBound :: Int
--     primIntToInteger    :: Int -> Integer
--     primIntegerToInt    :: Integer -> Int                 (modulo 2^64)
--   Double (IEEE 754 binary64):
--     primDoubleAdd, primDoubleSub, primDoubleMul, primDoubleDiv, primDoublePower
--                         :: Double -> Double -> Double
--     primDoubleNegate, primDoubleExp, primDoubleLog, primDoubleSqrt,
--     primDoubleSin, primDoubleCos, primDoubleTan,
--     primDoubleAsin, primDoubleAcos, primDoubleAtan :: Double -> Double
--     primDoubleEq, primDoubleLt :: Double -> Double -> Bool (IEEE: false on NaN)
--     primDoubleIsNaN, primDoubleIsInfinite, primDoubleIsDenormalized,
--     primDoubleIsNegativeZero :: Double -> Bool
--     primIntegerToDouble :: Integer -> Double              (rounded to nearest)
--     primRationalToDouble :: Integer -> Integer -> Double  (n / d rounded; d > 0)
--     primDoubleDecode    :: Double -> (Integer, Int)       (mantissa of 53 bits, exponent; 0 gives (0, 0))
--     primDoubleEncode    :: Integer -> Int -> Double       (m * 2^e rounded)
--     primShowDouble      :: Double -> String               (shortest text that reads back:
--                                                            "1.0", "0.1", "1.0e-2", "1.0e7", "-2.5",
--                                                            "Infinity", "NaN")
--   Float (IEEE 754 binary32; its arithmetic is done in Double and rounded back):
--     primFloatToDouble   :: Float -> Double                (exact)
--     primDoubleToFloat   :: Double -> Float                (rounded to nearest)
--     primRationalToFloat :: Integer -> Integer -> Float    (n / d rounded; d > 0)
--     primShowFloat       :: Float -> String                (as primShowDouble, shortest for Float)
--   Char:
--     primCharToInt       :: Char -> Int                    (the code point)
--     primIntToChar       :: Int -> Char                    (argument in 0 .. 0x10FFFF)
--     primCharGeneralCategory :: Char -> Int                (Unicode general category as the index
--                                                            of Data.Char.GeneralCategory's constructor)
--     primCharToUpper, primCharToLower, primCharToTitle :: Char -> Char  (Unicode simple case mappings)
--   Evaluation:
--     primSeq             :: a -> b -> b                    (evaluates the first argument to weak head normal form)
--     primError           :: [Char] -> a                    (stops evaluation with the message)
--   Input and output:
--     primReturnIO        :: a -> IO a
--     primBindIO          :: IO a -> (a -> IO b) -> IO b
--     primIoError         :: IOError -> IO a
--     primPutChar         :: Char -> IO ()
--     primGetChar         :: IO Char
--     primGetContents     :: IO String
--     primReadFile        :: String -> IO String
--     primWriteFile, primAppendFile :: String -> String -> IO ()

module Prelude (
    -- Standard types and their functions
    Bool(False, True), (&&), (||), not, otherwise,
    Maybe(Nothing, Just), maybe,
    Either(Left, Right), either,
    Ordering(LT, EQ, GT),
    Char, String,
    fst, snd, curry, uncurry,

    -- Basic classes
    Eq((==), (/=)),
    Ord(compare, (<), (<=), (>=), (>), max, min),
    Enum(succ, pred, toEnum, fromEnum, enumFrom, enumFromThen, enumFromTo, enumFromThenTo),
    Bounded(minBound, maxBound),

    -- Numbers
    Int, Integer, Float, Double, Rational,
    Num((+), (-), (*), negate, abs, signum, fromInteger),
    Real(toRational),
    Integral(quot, rem, div, mod, quotRem, divMod, toInteger),
    Fractional((/), recip, fromRational),
    Floating(pi, exp, log, sqrt, (**), logBase, sin, cos, tan, asin, acos, atan,
             sinh, cosh, tanh, asinh, acosh, atanh),
    RealFrac(properFraction, truncate, round, ceiling, floor),
    RealFloat(floatRadix, floatDigits, floatRange, decodeFloat, encodeFloat, exponent,
              significand, scaleFloat, isNaN, isInfinite, isDenormalized, isIEEE,
              isNegativeZero, atan2),
    subtract, even, odd, gcd, lcm, (^), (^^), fromIntegral, realToFrac,
    (%),

    -- Monads and functors
    Monad((>>=), (>>), return, fail),
    Functor(fmap),
    mapM, mapM_, sequence, sequence_, (=<<),

    -- Miscellaneous functions
    id, const, (.), flip, ($), until, asTypeOf, error, undefined, seq, ($!),

    -- List operations
    map, (++), filter, head, last, tail, init, null, length, (!!), reverse,
    foldl, foldl1, foldr, foldr1,
    and, or, any, all, sum, product, concat, concatMap, maximum, minimum,
    scanl, scanl1, scanr, scanr1,
    iterate, repeat, replicate, cycle,
    take, drop, splitAt, takeWhile, dropWhile, span, break,
    elem, notElem, lookup,
    zip, zip3, zipWith, zipWith3, unzip, unzip3,
    lines, words, unlines, unwords,

    -- Converting to and from strings
    ShowS, Show(showsPrec, showList, show), shows, showChar, showString, showParen,
    ReadS, Read(readsPrec, readList), reads, readParen, read, lex,

    -- Basic input and output
    IO, putChar, putStr, putStrLn, print,
    getChar, getLine, getContents, interact,
    FilePath, readFile, writeFile, appendFile, readIO, readLn,
    IOError, ioError, userError
  ) where

infixr 9  .
infixr 8  ^, ^^, **
infixl 7  *, /, `quot`, `rem`, `div`, `mod`, %, :%
infixl 6  +, -
infixr 5  ++
infix  4  ==, /=, <, <=, >=, >, `elem`, `notElem`
infixr 3  &&
infixr 2  ||
infixl 1  >>, >>=
infixr 1  =<<
infixr 0  $, $!, `seq`

------------------------------------------------------------------------------
-- Primitive types and primitive operations

data Char
data Int
data Integer
data Float
data Double

primitive primIntegerAdd :: Integer -> Integer -> Integer
primitive primIntegerSub :: Integer -> Integer -> Integer
primitive primIntegerMul :: Integer -> Integer -> Integer
primitive primIntegerQuot :: Integer -> Integer -> Integer
primitive primIntegerRem :: Integer -> Integer -> Integer
primitive primIntegerEq :: Integer -> Integer -> Bool
primitive primIntegerLt :: Integer -> Integer -> Bool
primitive primShowInteger :: Integer -> String

primitive primIntAdd :: Int -> Int -> Int
primitive primIntSub :: Int -> Int -> Int
primitive primIntMul :: Int -> Int -> Int
primitive primIntQuot :: Int -> Int -> Int
primitive primIntRem :: Int -> Int -> Int
primitive primIntEq :: Int -> Int -> Bool
primitive primIntLt :: Int -> Int -> Bool
primitive primIntMinBound :: Int
primitive primIntMaxBound :: Int
primitive primIntToInteger :: Int -> Integer
primitive primIntegerToInt :: Integer -> Int

primitive primDoubleAdd :: Double -> Double -> Double
primitive primDoubleSub :: Double -> Double -> Double
primitive primDoubleMul :: Double -> Double -> Double
primitive primDoubleDiv :: Double -> Double -> Double
primitive primDoublePower :: Double -> Double -> Double
primitive primDoubleNegate :: Double -> Double
primitive primDoubleExp :: Double -> Double
primitive primDoubleLog :: Double -> Double
primitive primDoubleSqrt :: Double -> Double
primitive primDoubleSin :: Double -> Double
primitive primDoubleCos :: Double -> Double
primitive primDoubleTan :: Double -> Double
primitive primDoubleAsin :: Double -> Double
primitive primDoubleAcos :: Double -> Double
primitive primDoubleAtan :: Double -> Double
primitive primDoubleEq :: Double -> Double -> Bool
primitive primDoubleLt :: Double -> Double -> Bool
primitive primDoubleIsNaN :: Double -> Bool
primitive primDoubleIsInfinite :: Double -> Bool
primitive primDoubleIsDenormalized :: Double -> Bool
primitive primDoubleIsNegativeZero :: Double -> Bool
primitive primIntegerToDouble :: Integer -> Double
primitive primRationalToDouble :: Integer -> Integer -> Double
primitive primDoubleDecode :: Double -> (Integer, Int)
primitive primDoubleEncode :: Integer -> Int -> Double
primitive primShowDouble :: Double -> String

primitive primFloatToDouble :: Float -> Double
primitive primDoubleToFloat :: Double -> Float
primitive primRationalToFloat :: Integer -> Integer -> Float
primitive primShowFloat :: Float -> String

primitive primCharToInt :: Char -> Int
primitive primIntToChar :: Int -> Char
primitive primCharGeneralCategory :: Char -> Int
primitive primCharToUpper :: Char -> Char
primitive primCharToLower :: Char -> Char
primitive primCharToTitle :: Char -> Char

primitive primSeq :: a -> b -> b
primitive primError :: [Char] -> a

primitive primReturnIO :: a -> IO a
primitive primBindIO :: IO a -> (a -> IO b) -> IO b
primitive primIoError :: IOError -> IO a
primitive primPutChar :: Char -> IO ()
primitive primGetChar :: IO Char
primitive primGetContents :: IO String
primitive primReadFile :: String -> IO String
primitive primWriteFile :: String -> String -> IO ()
primitive primAppendFile :: String -> String -> IO ()

------------------------------------------------------------------------------
-- Standard types

data Bool = False | True

data Ordering = LT | EQ | GT

data Maybe a = Nothing | Just a

data Either a b = Left a | Right b

data Ratio a = !a :% !a

type Rational = Ratio Integer

type String = [Char]

data IO a

data IOError = IOError String

type FilePath = String

type ShowS = String -> String

type ReadS a = String -> [(a, String)]

------------------------------------------------------------------------------
-- Booleans

(&&) :: Bool -> Bool -> Bool
True && x = x
False && _ = False

(||) :: Bool -> Bool -> Bool
True || _ = True
False || x = x

not :: Bool -> Bool
not True = False
not False = True

otherwise :: Bool
otherwise = True

------------------------------------------------------------------------------
-- Classes

class Eq a where
    (==), (/=) :: a -> a -> Bool

    x /= y = not (x == y)
    x == y = not (x /= y)

class Eq a => Ord a where
    compare :: a -> a -> Ordering
    (<), (<=), (>=), (>) :: a -> a -> Bool
    max, min :: a -> a -> a

    compare x y
        | x == y = EQ
        | x <= y = LT
        | otherwise = GT

    x <= y = compare x y /= GT
    x < y = compare x y == LT
    x >= y = compare x y /= LT
    x > y = compare x y == GT

    max x y
        | x <= y = y
        | otherwise = x
    min x y
        | x <= y = x
        | otherwise = y

class Enum a where
    succ, pred :: a -> a
    toEnum :: Int -> a
    fromEnum :: a -> Int
    enumFrom :: a -> [a]
    enumFromThen :: a -> a -> [a]
    enumFromTo :: a -> a -> [a]
    enumFromThenTo :: a -> a -> a -> [a]

    succ = toEnum . (+ 1) . fromEnum
    pred = toEnum . subtract 1 . fromEnum
    enumFrom x = map toEnum (enumFrom (fromEnum x))
    enumFromThen x y = map toEnum (enumFromThen (fromEnum x) (fromEnum y))
    enumFromTo x y = map toEnum (enumFromTo (fromEnum x) (fromEnum y))
    enumFromThenTo x y z = map toEnum (enumFromThenTo (fromEnum x) (fromEnum y) (fromEnum z))

class Bounded a where
    minBound, maxBound :: a

class (Eq a, Show a) => Num a where
    (+), (-), (*) :: a -> a -> a
    negate, abs, signum :: a -> a
    fromInteger :: Integer -> a

    x - y = x + negate y
    negate x = 0 - x

class (Num a, Ord a) => Real a where
    toRational :: a -> Rational

class (Real a, Enum a) => Integral a where
    quot, rem, div, mod :: a -> a -> a
    quotRem, divMod :: a -> a -> (a, a)
    toInteger :: a -> Integer

    n `quot` d = fst (quotRem n d)
    n `rem` d = snd (quotRem n d)
    n `div` d = fst (divMod n d)
    n `mod` d = snd (divMod n d)
    divMod n d =
        let qr = quotRem n d
            q = fst qr
            r = snd qr
        in if signum r == negate (signum d) then (q - 1, r + d) else qr

class Num a => Fractional a where
    (/) :: a -> a -> a
    recip :: a -> a
    fromRational :: Rational -> a

    recip x = 1 / x
    x / y = x * recip y

class Fractional a => Floating a where
    pi :: a
    exp, log, sqrt :: a -> a
    (**), logBase :: a -> a -> a
    sin, cos, tan :: a -> a
    asin, acos, atan :: a -> a
    sinh, cosh, tanh :: a -> a
    asinh, acosh, atanh :: a -> a

    x ** y = exp (log x * y)
    logBase x y = log y / log x
    sqrt x = x ** (1 / 2)
    tan x = sin x / cos x
    tanh x = sinh x / cosh x

class (Real a, Fractional a) => RealFrac a where
    properFraction :: Integral b => a -> (b, a)
    truncate, round :: Integral b => a -> b
    ceiling, floor :: Integral b => a -> b

    truncate x = fst (properFraction x)

    round x =
        let nr = properFraction x
            n = fst nr
            r = snd nr
            m = if r < 0 then n - 1 else n + 1
            s = signum (abs r - 1 / 2)
        in if s < 0 then n
           else if s == 0 then (if even n then n else m)
           else m

    ceiling x =
        let nr = properFraction x
        in if snd nr > 0 then fst nr + 1 else fst nr

    floor x =
        let nr = properFraction x
        in if snd nr < 0 then fst nr - 1 else fst nr

class (RealFrac a, Floating a) => RealFloat a where
    floatRadix :: a -> Integer
    floatDigits :: a -> Int
    floatRange :: a -> (Int, Int)
    decodeFloat :: a -> (Integer, Int)
    encodeFloat :: Integer -> Int -> a
    exponent :: a -> Int
    significand :: a -> a
    scaleFloat :: Int -> a -> a
    isNaN, isInfinite, isDenormalized, isNegativeZero, isIEEE :: a -> Bool
    atan2 :: a -> a -> a

    exponent x =
        let mn = decodeFloat x
        in if fst mn == 0 then 0 else snd mn + floatDigits x

    significand x = encodeFloat (fst (decodeFloat x)) (negate (floatDigits x))

    scaleFloat k x =
        let mn = decodeFloat x
        in encodeFloat (fst mn) (snd mn + k)

    atan2 y x
        | x > 0 = atan (y / x)
        | x == 0 && y > 0 = pi / 2
        | x < 0 && y > 0 = pi + atan (y / x)
        | (x <= 0 && y < 0) || (x < 0 && isNegativeZero y)
              || (isNegativeZero x && isNegativeZero y) = negate (atan2 (negate y) x)
        | y == 0 && (x < 0 || isNegativeZero x) = pi
        | x == 0 && y == 0 = y
        | otherwise = x + y

class Functor f where
    fmap :: (a -> b) -> f a -> f b

class Monad m where
    (>>=) :: m a -> (a -> m b) -> m b
    (>>) :: m a -> m b -> m b
    return :: a -> m a
    fail :: String -> m a

    m >> k = m >>= \_ -> k
    fail s = error s

class Show a where
    showsPrec :: Int -> a -> ShowS
    show :: a -> String
    showList :: [a] -> ShowS

    showsPrec _ x s = show x ++ s
    show x = showsPrec 0 x ""
    showList [] = showString "[]"
    showList (x : xs) = showChar '[' . shows x . showListRest xs
      where
        showListRest [] = showChar ']'
        showListRest (y : ys) = showChar ',' . shows y . showListRest ys

class Read a where
    readsPrec :: Int -> ReadS a
    readList :: ReadS [a]

    readList = readParen False (\r -> do
        ("[", s) <- lex r
        readListRest s)
      where
        readListRest s =
            (do ("]", t) <- lex s
                return ([], t))
            ++ (do (x, t) <- reads s
                   (xs, u) <- readListMore t
                   return (x : xs, u))
        readListMore s =
            (do ("]", t) <- lex s
                return ([], t))
            ++ (do (",", t) <- lex s
                   (x, u) <- reads t
                   (xs, v) <- readListMore u
                   return (x : xs, v))

------------------------------------------------------------------------------
-- Booleans, orderings, unit: instances

instance Eq Bool where
    True == True = True
    False == False = True
    _ == _ = False

instance Ord Bool where
    compare x y = compare (fromEnum x) (fromEnum y)

instance Enum Bool where
    toEnum n
        | n == 0 = False
        | n == 1 = True
        | otherwise = error "Prelude.Enum.Bool.toEnum: bad argument"
    fromEnum False = 0
    fromEnum True = 1
    enumFrom x = enumFromTo x True
    enumFromThen x y = enumFromThenTo x y (if fromEnum y >= fromEnum x then True else False)

instance Bounded Bool where
    minBound = False
    maxBound = True

instance Show Bool where
    showsPrec _ True = showString "True"
    showsPrec _ False = showString "False"

instance Read Bool where
    readsPrec _ = readParen False (\r -> do
        (s, t) <- lex r
        if s == "True" then return (True, t)
          else if s == "False" then return (False, t)
          else [])

instance Eq Ordering where
    x == y = fromEnum x == fromEnum y

instance Ord Ordering where
    compare x y = compare (fromEnum x) (fromEnum y)

instance Enum Ordering where
    toEnum n
        | n == 0 = LT
        | n == 1 = EQ
        | n == 2 = GT
        | otherwise = error "Prelude.Enum.Ordering.toEnum: bad argument"
    fromEnum LT = 0
    fromEnum EQ = 1
    fromEnum GT = 2
    enumFrom x = enumFromTo x GT
    enumFromThen x y = enumFromThenTo x y (if fromEnum y >= fromEnum x then GT else LT)

instance Bounded Ordering where
    minBound = LT
    maxBound = GT

instance Show Ordering where
    showsPrec _ LT = showString "LT"
    showsPrec _ EQ = showString "EQ"
    showsPrec _ GT = showString "GT"

instance Read Ordering where
    readsPrec _ = readParen False (\r -> do
        (s, t) <- lex r
        if s == "LT" then return (LT, t)
          else if s == "EQ" then return (EQ, t)
          else if s == "GT" then return (GT, t)
          else [])

instance Eq () where
    () == () = True

instance Ord () where
    compare () () = EQ

instance Enum () where
    toEnum n
        | n == 0 = ()
        | otherwise = error "Prelude.Enum.().toEnum: bad argument"
    fromEnum () = 0
    enumFrom () = [()]
    enumFromThen () () = repeat ()
    enumFromTo () () = [()]
    enumFromThenTo () () () = repeat ()

instance Bounded () where
    minBound = ()
    maxBound = ()

instance Show () where
    showsPrec _ () = showString "()"

instance Read () where
    readsPrec _ = readParen False (\r -> do
        ("(", s) <- lex r
        (")", t) <- lex s
        return ((), t))

------------------------------------------------------------------------------
-- Characters

instance Eq Char where
    c == d = primCharToInt c == primCharToInt d

instance Ord Char where
    c < d = primCharToInt c < primCharToInt d
    c <= d = primCharToInt c <= primCharToInt d
    c > d = primCharToInt c > primCharToInt d
    c >= d = primCharToInt c >= primCharToInt d
    compare c d = compare (primCharToInt c) (primCharToInt d)

instance Enum Char where
    toEnum = chr
    fromEnum = ord
    enumFrom c = enumFromTo c maxBound
    enumFromThen c d = enumFromThenTo c d (if d >= c then maxBound else minBound)
    enumFromTo c d = map primIntToChar (enumFromTo (ord c) (ord d))
    enumFromThenTo c d e = map primIntToChar (enumFromThenTo (ord c) (ord d) (ord e))

instance Bounded Char where
    minBound = '\0'
    maxBound = '\1114111'

instance Show Char where
    showsPrec _ '\'' = showString "'\\''"
    showsPrec _ c = showChar '\'' . showLitChar c . showChar '\''

    showList cs = showChar '"' . showString (showStringBody cs) . showChar '"'

instance Read Char where
    readsPrec _ = readParen False (\r -> do
        ('\'' : s, t) <- lex r
        (c, "\'") <- readLitChar s
        return (c, t))

    readList = readParen False (\r -> do
        ('"' : s, t) <- lex r
        (l, _) <- readStringBody s
        return (l, t))

showStringBody :: String -> String
showStringBody [] = ""
showStringBody ('"' : cs) = '\\' : '"' : showStringBody cs
showStringBody (c : cs) = showLitChar c (showStringBody cs)

readStringBody :: ReadS String
readStringBody ('"' : s) = [("", s)]
readStringBody ('\\' : '&' : s) = readStringBody s
readStringBody s = do
    (c, t) <- readLitChar s
    (cs, u) <- readStringBody t
    return (c : cs, u)

ord :: Char -> Int
ord = primCharToInt

chr :: Int -> Char
chr n
    | n >= 0 && n <= 1114111 = primIntToChar n
    | otherwise = error "Prelude.chr: bad argument"

-- Character classes (Data.Char exports these; the Prelude uses them for lex, words and read).
-- The general category is the index of the constructor of Data.Char.GeneralCategory.

isAscii, isLatin1, isControl, isPrint, isSpace, isUpper, isLower :: Char -> Bool
isAlpha, isDigit, isOctDigit, isHexDigit, isAlphaNum :: Char -> Bool
isLetter, isMark, isNumber, isPunctuation, isSymbol, isSeparator :: Char -> Bool
isAsciiUpper, isAsciiLower :: Char -> Bool

isAscii c = ord c < 128
isLatin1 c = ord c < 256
isAsciiUpper c = c >= 'A' && c <= 'Z'
isAsciiLower c = c >= 'a' && c <= 'z'
isControl c = primCharGeneralCategory c == 25
isPrint c = primCharGeneralCategory c <= 22
isSpace c =
    let n = ord c
    in if n < 888 then n == 32 || (n >= 9 && n <= 13) || n == 160
       else primCharGeneralCategory c == 22
isUpper c =
    let g = primCharGeneralCategory c
    in g == 0 || g == 2
isLower c = primCharGeneralCategory c == 1
isAlpha c = primCharGeneralCategory c <= 4
isLetter c = primCharGeneralCategory c <= 4
isDigit c = c >= '0' && c <= '9'
isOctDigit c = c >= '0' && c <= '7'
isHexDigit c = isDigit c || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')
isAlphaNum c =
    let g = primCharGeneralCategory c
    in g <= 4 || (g >= 8 && g <= 10)
isMark c =
    let g = primCharGeneralCategory c
    in g >= 5 && g <= 7
isNumber c =
    let g = primCharGeneralCategory c
    in g >= 8 && g <= 10
isPunctuation c =
    let g = primCharGeneralCategory c
    in g >= 11 && g <= 17
isSymbol c =
    let g = primCharGeneralCategory c
    in g >= 18 && g <= 21
isSeparator c =
    let g = primCharGeneralCategory c
    in g >= 22 && g <= 24

digitToInt :: Char -> Int
digitToInt c
    | isDigit c = ord c - ord '0'
    | c >= 'a' && c <= 'f' = ord c - ord 'a' + 10
    | c >= 'A' && c <= 'F' = ord c - ord 'A' + 10
    | otherwise = error ("Char.digitToInt: not a digit " ++ show c)

-- The names of the control characters 0 to 32, as escapes write them.
asciiTab :: [String]
asciiTab =
    ["NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
     "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
     "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
     "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",
     "SP"]

showLitChar :: Char -> ShowS
showLitChar c
    | ord c > 127 = showChar '\\' . protectEsc isDigit (shows (ord c))
    | ord c == 127 = showString "\\DEL"
    | c == '\\' = showString "\\\\"
    | c >= ' ' = showChar c
    | c == '\a' = showString "\\a"
    | c == '\b' = showString "\\b"
    | c == '\f' = showString "\\f"
    | c == '\n' = showString "\\n"
    | c == '\r' = showString "\\r"
    | c == '\t' = showString "\\t"
    | c == '\v' = showString "\\v"
    | ord c == 14 = protectEsc (== 'H') (showString "\\SO")
    | otherwise = showString ('\\' : (asciiTab !! ord c))

-- Writes "\&" after an escape when the next character would continue it.
protectEsc :: (Char -> Bool) -> ShowS -> ShowS
protectEsc p f = f . cont
  where
    cont s@(c : _) | p c = "\\&" ++ s
    cont s = s

-- Reads a prefix of the second text equal to the first: what is left of both.
matchPrefix :: String -> String -> (String, String)
matchPrefix (x : xs) (y : ys) | x == y = matchPrefix xs ys
matchPrefix xs ys = (xs, ys)

-- The escapes of control characters by name, longest first where one name is a prefix of another.
asciiEscapes :: [(String, Char)]
asciiEscapes = ("DEL", chr 127) : zip asciiTab (map chr (enumFromTo 0 32))

readLitChar :: ReadS Char
readLitChar ('\\' : s) = readEsc s
  where
    readEsc ('a' : t) = [('\a', t)]
    readEsc ('b' : t) = [('\b', t)]
    readEsc ('f' : t) = [('\f', t)]
    readEsc ('n' : t) = [('\n', t)]
    readEsc ('r' : t) = [('\r', t)]
    readEsc ('t' : t) = [('\t', t)]
    readEsc ('v' : t) = [('\v', t)]
    readEsc ('\\' : t) = [('\\', t)]
    readEsc ('"' : t) = [('"', t)]
    readEsc ('\'' : t) = [('\'', t)]
    readEsc ('^' : c : t) | c >= '@' && c <= '_' = [(chr (ord c - ord '@'), t)]
    readEsc t@(d : _) | isDigit d = charCode (readDec t)
    readEsc ('o' : t) = charCode (readOct t)
    readEsc ('x' : t) = charCode (readHex t)
    readEsc t@(c : _) | isUpper c =
        case filter (null . fst . fst) (map (\(name, ch) -> (matchPrefix name t, ch)) asciiEscapes) of
            (((_, rest), ch) : _) -> [(ch, rest)]
            [] -> []
    readEsc _ = []
    charCode :: [(Integer, String)] -> [(Char, String)]
    charCode ns = do
        (n, t) <- ns
        if n <= 1114111 then return (chr (fromInteger n), t) else []
readLitChar (c : s) = [(c, s)]
readLitChar [] = []

lexLitChar :: ReadS String
lexLitChar ('\\' : s) = map (prefix '\\') (lexEsc s)
  where
    lexEsc (c : t) | c `elem` "abfnrtv\\\"'" = [([c], t)]
    lexEsc ('^' : c : t) | c >= '@' && c <= '_' = [(['^', c], t)]
    lexEsc ('o' : t) = [prefix 'o' (span isOctDigit t)]
    lexEsc ('x' : t) = [prefix 'x' (span isHexDigit t)]
    lexEsc t@(d : _) | isDigit d = [span isDigit t]
    lexEsc t@(c : _) | isUpper c =
        case filter (null . fst . snd) (map (\name -> (name, matchPrefix name t)) (map fst asciiEscapes)) of
            ((name, (_, rest)) : _) -> [(name, rest)]
            [] -> []
    lexEsc _ = []
    prefix c (t, u) = (c : t, u)
lexLitChar (c : s) = [([c], s)]
lexLitChar [] = []

------------------------------------------------------------------------------
-- Int

instance Eq Int where
    (==) = primIntEq
    x /= y = not (primIntEq x y)

instance Ord Int where
    (<) = primIntLt
    x <= y = not (primIntLt y x)
    x > y = primIntLt y x
    x >= y = not (primIntLt x y)
    compare x y
        | primIntLt x y = LT
        | primIntEq x y = EQ
        | otherwise = GT

instance Num Int where
    (+) = primIntAdd
    (-) = primIntSub
    (*) = primIntMul
    negate x = primIntSub 0 x
    abs x = if x < 0 then negate x else x
    signum x
        | x > 0 = 1
        | x == 0 = 0
        | otherwise = negate 1
    fromInteger = primIntegerToInt

instance Real Int where
    toRational x = toInteger x :% 1

instance Integral Int where
    quot x y
        | y == 0 = divideByZero
        | otherwise = primIntQuot x y
    rem x y
        | y == 0 = divideByZero
        | otherwise = primIntRem x y
    quotRem x y = (quot x y, rem x y)
    toInteger = primIntToInteger

instance Enum Int where
    succ x
        | x == maxBound = error "Prelude.Enum.Int.succ: bad argument"
        | otherwise = x + 1
    pred x
        | x == minBound = error "Prelude.Enum.Int.pred: bad argument"
        | otherwise = x - 1
    toEnum x = x
    fromEnum x = x
    enumFrom x = enumFromTo x maxBound
    enumFromTo x y = if x > y then [] else upTo x
      where
        upTo i = i : (if i == y then [] else upTo (i + 1))
    enumFromThen x y = enumFromThenTo x y (if y >= x then maxBound else minBound)
    enumFromThenTo x y z =
        map fromInteger (enumFromThenTo (toInteger x) (toInteger y) (toInteger z))

instance Bounded Int where
    minBound = primIntMinBound
    maxBound = primIntMaxBound

instance Show Int where
    showsPrec p n = showsPrec p (toInteger n)

instance Read Int where
    readsPrec _ = readSigned readDec

divideByZero :: a
divideByZero = error "divide by zero"

------------------------------------------------------------------------------
-- Integer

instance Eq Integer where
    (==) = primIntegerEq
    x /= y = not (primIntegerEq x y)

instance Ord Integer where
    (<) = primIntegerLt
    x <= y = not (primIntegerLt y x)
    x > y = primIntegerLt y x
    x >= y = not (primIntegerLt x y)
    compare x y
        | primIntegerLt x y = LT
        | primIntegerEq x y = EQ
        | otherwise = GT

instance Num Integer where
    (+) = primIntegerAdd
    (-) = primIntegerSub
    (*) = primIntegerMul
    negate x = primIntegerSub 0 x
    abs x = if x < 0 then negate x else x
    signum x
        | x > 0 = 1
        | x == 0 = 0
        | otherwise = negate 1
    fromInteger x = x

instance Real Integer where
    toRational x = x :% 1

instance Integral Integer where
    quot x y
        | y == 0 = divideByZero
        | otherwise = primIntegerQuot x y
    rem x y
        | y == 0 = divideByZero
        | otherwise = primIntegerRem x y
    quotRem x y = (quot x y, rem x y)
    toInteger x = x

instance Enum Integer where
    succ x = x + 1
    pred x = x - 1
    toEnum = primIntToInteger
    fromEnum = primIntegerToInt
    enumFrom x = x : enumFrom (x + 1)
    enumFromTo x y = if x > y then [] else x : enumFromTo (x + 1) y
    enumFromThen x y = x : enumFromThen y (y + y - x)
    enumFromThenTo x y z
        | y >= x = if x > z then [] else x : enumFromThenTo y (y + y - x) z
        | otherwise = if x < z then [] else x : enumFromThenTo y (y + y - x) z

instance Show Integer where
    showsPrec p n r
        | n < 0 && p > 6 = '(' : primShowInteger n ++ (')' : r)
        | otherwise = primShowInteger n ++ r

instance Read Integer where
    readsPrec _ = readSigned readDec

------------------------------------------------------------------------------
-- Double

instance Eq Double where
    (==) = primDoubleEq

instance Ord Double where
    (<) = primDoubleLt
    x <= y = primDoubleLt x y || primDoubleEq x y
    x > y = primDoubleLt y x
    x >= y = primDoubleLt y x || primDoubleEq x y

instance Num Double where
    (+) = primDoubleAdd
    (-) = primDoubleSub
    (*) = primDoubleMul
    negate = primDoubleNegate
    abs x
        | x > 0 = x
        | x == 0 = 0
        | otherwise = negate x
    signum x
        | x > 0 = 1
        | x < 0 = negate 1
        | otherwise = x
    fromInteger = primIntegerToDouble

instance Real Double where
    toRational x = floatToRational x

instance Fractional Double where
    (/) = primDoubleDiv
    fromRational r = primRationalToDouble (numerator r) (denominator r)

instance Floating Double where
    pi = 4 * primDoubleAtan 1
    exp = primDoubleExp
    log = primDoubleLog
    sqrt = primDoubleSqrt
    (**) = primDoublePower
    sin = primDoubleSin
    cos = primDoubleCos
    tan = primDoubleTan
    asin = primDoubleAsin
    acos = primDoubleAcos
    atan = primDoubleAtan
    sinh x = (exp x - exp (negate x)) / 2
    cosh x = (exp x + exp (negate x)) / 2
    tanh x = floatTanh x
    asinh x = floatAsinh x
    acosh x = log (x + sqrt (x * x - 1))
    atanh x = (log (1 + x) - log (1 - x)) / 2

instance RealFrac Double where
    properFraction = floatProperFraction

instance RealFloat Double where
    floatRadix _ = 2
    floatDigits _ = 53
    floatRange _ = (negate 1021, 1024)
    decodeFloat = primDoubleDecode
    encodeFloat = primDoubleEncode
    isNaN = primDoubleIsNaN
    isInfinite = primDoubleIsInfinite
    isDenormalized = primDoubleIsDenormalized
    isNegativeZero = primDoubleIsNegativeZero
    isIEEE _ = True

instance Enum Double where
    succ x = x + 1
    pred x = x - 1
    toEnum = fromIntegral
    fromEnum = fromInteger . truncate
    enumFrom = numericEnumFrom
    enumFromThen = numericEnumFromThen
    enumFromTo = numericEnumFromTo
    enumFromThenTo = numericEnumFromThenTo

instance Show Double where
    showsPrec p x = showParen (p > 6 && (x < 0 || isNegativeZero x)) (showString (primShowDouble x))

instance Read Double where
    readsPrec _ = readSigned readFloat

------------------------------------------------------------------------------
-- Float: computed in Double and rounded back

floatOp2 :: (Double -> Double -> Double) -> Float -> Float -> Float
floatOp2 f x y = primDoubleToFloat (f (primFloatToDouble x) (primFloatToDouble y))

floatOp1 :: (Double -> Double) -> Float -> Float
floatOp1 f x = primDoubleToFloat (f (primFloatToDouble x))

instance Eq Float where
    x == y = primFloatToDouble x == primFloatToDouble y

instance Ord Float where
    x < y = primFloatToDouble x < primFloatToDouble y
    x <= y = primFloatToDouble x <= primFloatToDouble y
    x > y = primFloatToDouble x > primFloatToDouble y
    x >= y = primFloatToDouble x >= primFloatToDouble y

instance Num Float where
    (+) = floatOp2 primDoubleAdd
    (-) = floatOp2 primDoubleSub
    (*) = floatOp2 primDoubleMul
    negate = floatOp1 primDoubleNegate
    abs = floatOp1 abs
    signum = floatOp1 signum
    fromInteger n = primRationalToFloat n 1

instance Real Float where
    toRational x = floatToRational x

instance Fractional Float where
    (/) = floatOp2 primDoubleDiv
    fromRational r = primRationalToFloat (numerator r) (denominator r)

instance Floating Float where
    pi = primDoubleToFloat pi
    exp = floatOp1 exp
    log = floatOp1 log
    sqrt = floatOp1 sqrt
    (**) = floatOp2 (**)
    sin = floatOp1 sin
    cos = floatOp1 cos
    tan = floatOp1 tan
    asin = floatOp1 asin
    acos = floatOp1 acos
    atan = floatOp1 atan
    sinh = floatOp1 sinh
    cosh = floatOp1 cosh
    tanh = floatOp1 tanh
    asinh = floatOp1 asinh
    acosh = floatOp1 acosh
    atanh = floatOp1 atanh

instance RealFrac Float where
    properFraction = floatProperFraction

instance RealFloat Float where
    floatRadix _ = 2
    floatDigits _ = 24
    floatRange _ = (negate 125, 128)
    decodeFloat x =
        let mn = primDoubleDecode (primFloatToDouble x)
        in if fst mn == 0 then (0, 0) else (fst mn `quot` 536870912, snd mn + 29)
    encodeFloat m n = primDoubleToFloat (primDoubleEncode m n)
    isNaN x = primDoubleIsNaN (primFloatToDouble x)
    isInfinite x = primDoubleIsInfinite (primFloatToDouble x)
    isDenormalized x =
        let d = abs (primFloatToDouble x)
        in d > 0 && d < primDoubleEncode 1 (negate 126)
    isNegativeZero x = primDoubleIsNegativeZero (primFloatToDouble x)
    isIEEE _ = True

instance Enum Float where
    succ x = x + 1
    pred x = x - 1
    toEnum = fromIntegral
    fromEnum = fromInteger . truncate
    enumFrom = numericEnumFrom
    enumFromThen = numericEnumFromThen
    enumFromTo = numericEnumFromTo
    enumFromThenTo = numericEnumFromThenTo

instance Show Float where
    showsPrec p x = showParen (p > 6 && (x < 0 || isNegativeZero x)) (showString (primShowFloat x))

instance Read Float where
    readsPrec _ = readSigned readFloat

-- Shared by Float and Double.

floatToRational :: RealFloat a => a -> Rational
floatToRational x =
    let mn = decodeFloat x
        m = fst mn
        n = snd mn
    in if n >= 0 then (m * 2 ^ n) :% 1 else m % (2 ^ negate n)

floatProperFraction :: (RealFloat a, Integral b) => a -> (b, a)
floatProperFraction x =
    let mn = decodeFloat x
        m = fst mn
        n = snd mn
    in if n >= 0 then (fromInteger m * 2 ^ n, 0)
       else let wr = quotRem m (2 ^ negate n)
            in (fromInteger (fst wr), encodeFloat (snd wr) n)

floatTanh :: RealFloat a => a -> a
floatTanh x
    | x < 0 = negate (floatTanh (negate x))
    | otherwise = let e = exp (negate (2 * x)) in (1 - e) / (1 + e)

floatAsinh :: RealFloat a => a -> a
floatAsinh x
    | x < 0 = negate (floatAsinh (negate x))
    | otherwise = log (x + sqrt (x * x + 1))

numericEnumFrom :: Fractional a => a -> [a]
numericEnumFrom n = iterate (+ 1) n

numericEnumFromThen :: Fractional a => a -> a -> [a]
numericEnumFromThen n m = iterate (+ (m - n)) n

numericEnumFromTo :: (Fractional a, Ord a) => a -> a -> [a]
numericEnumFromTo n m = takeWhile (<= m + 1 / 2) (numericEnumFrom n)

numericEnumFromThenTo :: (Fractional a, Ord a) => a -> a -> a -> [a]
numericEnumFromThenTo e1 e2 e3 = takeWhile p (numericEnumFromThen e1 e2)
  where
    mid = (e2 - e1) / 2
    p x
        | e2 >= e1 = x <= e3 + mid
        | otherwise = x >= e3 + mid

------------------------------------------------------------------------------
-- Ratio

(%) :: Integral a => a -> a -> Ratio a
x % y = reduce (x * signum y) (abs y)

numerator :: Integral a => Ratio a -> a
numerator (x :% _) = x

denominator :: Integral a => Ratio a -> a
denominator (_ :% y) = y

-- The ratio in lowest terms; the denominator must be positive.
reduce :: Integral a => a -> a -> Ratio a
reduce x y
    | y == 0 = error "Ratio.%: zero denominator"
    | otherwise = let d = gcd x y in (x `quot` d) :% (y `quot` d)

instance Eq a => Eq (Ratio a) where
    (x :% y) == (x' :% y') = x == x' && y == y'

instance Integral a => Ord (Ratio a) where
    (x :% y) <= (x' :% y') = x * y' <= x' * y
    (x :% y) < (x' :% y') = x * y' < x' * y
    compare (x :% y) (x' :% y') = compare (x * y') (x' * y)

instance Integral a => Num (Ratio a) where
    (x :% y) + (x' :% y') = reduce (x * y' + x' * y) (y * y')
    (x :% y) - (x' :% y') = reduce (x * y' - x' * y) (y * y')
    (x :% y) * (x' :% y') = reduce (x * x') (y * y')
    negate (x :% y) = negate x :% y
    abs (x :% y) = abs x :% y
    signum (x :% _) = signum x :% 1
    fromInteger x = fromInteger x :% 1

instance Integral a => Real (Ratio a) where
    toRational (x :% y) = toInteger x :% toInteger y

instance Integral a => Fractional (Ratio a) where
    (x :% y) / (x' :% y') = (x * y') % (y * x')
    recip (x :% y)
        | x == 0 = error "Ratio.%: zero denominator"
        | x < 0 = negate y :% negate x
        | otherwise = y :% x
    fromRational (x :% y) = fromInteger x % fromInteger y

instance Integral a => RealFrac (Ratio a) where
    properFraction (x :% y) =
        let qr = quotRem x y
        in (fromIntegral (fst qr), snd qr :% y)

instance Integral a => Enum (Ratio a) where
    succ x = x + 1
    pred x = x - 1
    toEnum n = fromIntegral n :% 1
    fromEnum = fromInteger . truncate
    enumFrom = numericEnumFrom
    enumFromThen = numericEnumFromThen
    enumFromTo = numericEnumFromTo
    enumFromThenTo = numericEnumFromThenTo

instance (Integral a, Show a) => Show (Ratio a) where
    showsPrec p (x :% y) =
        showParen (p > 7) (showsPrec 8 x . showString " % " . showsPrec 8 y)

instance (Integral a, Read a) => Read (Ratio a) where
    readsPrec p = readParen (p > 7) (\r -> do
        (x, s) <- readsPrec 8 r
        ("%", t) <- lex s
        (y, u) <- readsPrec 8 t
        return (x % y, u))

------------------------------------------------------------------------------
-- Numeric functions

subtract :: Num a => a -> a -> a
subtract x y = y - x

even, odd :: Integral a => a -> Bool
even n = n `rem` 2 == 0
odd n = not (even n)

gcd :: Integral a => a -> a -> a
gcd x y = gcd' (abs x) (abs y)
  where
    gcd' a 0 = a
    gcd' a b = gcd' b (a `rem` b)

lcm :: Integral a => a -> a -> a
lcm _ 0 = 0
lcm 0 _ = 0
lcm x y = abs ((x `quot` (gcd x y)) * y)

(^) :: (Num a, Integral b) => a -> b -> a
x0 ^ y0
    | y0 < 0 = error "Prelude.^: negative exponent"
    | y0 == 0 = 1
    | otherwise = f x0 y0
  where
    -- f x y = x ^ y, y > 0
    f x y
        | even y = f (x * x) (y `quot` 2)
        | y == 1 = x
        | otherwise = g (x * x) ((y - 1) `quot` 2) x
    -- g x y z = x ^ y * z, y > 0
    g x y z
        | even y = g (x * x) (y `quot` 2) z
        | y == 1 = x * z
        | otherwise = g (x * x) ((y - 1) `quot` 2) (x * z)

(^^) :: (Fractional a, Integral b) => a -> b -> a
x ^^ n = if n >= 0 then x ^ n else recip (x ^ negate n)

fromIntegral :: (Integral a, Num b) => a -> b
fromIntegral = fromInteger . toInteger

realToFrac :: (Real a, Fractional b) => a -> b
realToFrac = fromRational . toRational

------------------------------------------------------------------------------
-- Functors and monads

instance Functor [] where
    fmap = map

instance Monad [] where
    m >>= k = concatMap k m
    return x = [x]
    fail _ = []

instance Functor Maybe where
    fmap _ Nothing = Nothing
    fmap f (Just x) = Just (f x)

instance Monad Maybe where
    (Just x) >>= k = k x
    Nothing >>= _ = Nothing
    return = Just
    fail _ = Nothing

instance Functor IO where
    fmap f m = m >>= (return . f)

instance Monad IO where
    (>>=) = primBindIO
    return = primReturnIO
    fail s = ioError (userError s)

sequence :: Monad m => [m a] -> m [a]
sequence = foldr mcons (return [])
  where
    mcons p q = p >>= \x -> q >>= \y -> return (x : y)

sequence_ :: Monad m => [m a] -> m ()
sequence_ = foldr (>>) (return ())

mapM :: Monad m => (a -> m b) -> [a] -> m [b]
mapM f as = sequence (map f as)

mapM_ :: Monad m => (a -> m b) -> [a] -> m ()
mapM_ f as = sequence_ (map f as)

(=<<) :: Monad m => (a -> m b) -> m a -> m b
f =<< x = x >>= f

------------------------------------------------------------------------------
-- Maybe, Either, Ordering: instances and functions

maybe :: b -> (a -> b) -> Maybe a -> b
maybe n _ Nothing = n
maybe _ f (Just x) = f x

either :: (a -> c) -> (b -> c) -> Either a b -> c
either f _ (Left x) = f x
either _ g (Right y) = g y

instance Eq a => Eq (Maybe a) where
    Nothing == Nothing = True
    Just x == Just y = x == y
    _ == _ = False

instance Ord a => Ord (Maybe a) where
    compare Nothing Nothing = EQ
    compare Nothing (Just _) = LT
    compare (Just _) Nothing = GT
    compare (Just x) (Just y) = compare x y

instance Show a => Show (Maybe a) where
    showsPrec _ Nothing = showString "Nothing"
    showsPrec d (Just x) = showParen (d > 10) (showString "Just " . showsPrec 11 x)

instance Read a => Read (Maybe a) where
    readsPrec d r =
        readParen False (\s -> do
            ("Nothing", t) <- lex s
            return (Nothing, t)) r
        ++ readParen (d > 10) (\s -> do
            ("Just", t) <- lex s
            (x, u) <- readsPrec 11 t
            return (Just x, u)) r

instance (Eq a, Eq b) => Eq (Either a b) where
    Left x == Left y = x == y
    Right x == Right y = x == y
    _ == _ = False

instance (Ord a, Ord b) => Ord (Either a b) where
    compare (Left x) (Left y) = compare x y
    compare (Left _) (Right _) = LT
    compare (Right _) (Left _) = GT
    compare (Right x) (Right y) = compare x y

instance (Show a, Show b) => Show (Either a b) where
    showsPrec d (Left x) = showParen (d > 10) (showString "Left " . showsPrec 11 x)
    showsPrec d (Right y) = showParen (d > 10) (showString "Right " . showsPrec 11 y)

instance (Read a, Read b) => Read (Either a b) where
    readsPrec d r =
        readParen (d > 10) (\s -> do
            ("Left", t) <- lex s
            (x, u) <- readsPrec 11 t
            return (Left x, u)) r
        ++ readParen (d > 10) (\s -> do
            ("Right", t) <- lex s
            (y, u) <- readsPrec 11 t
            return (Right y, u)) r

------------------------------------------------------------------------------
-- Lists: instances

instance Eq a => Eq [a] where
    [] == [] = True
    (x : xs) == (y : ys) = x == y && xs == ys
    _ == _ = False

instance Ord a => Ord [a] where
    compare [] [] = EQ
    compare [] (_ : _) = LT
    compare (_ : _) [] = GT
    compare (x : xs) (y : ys) = thenCompare (compare x y) (compare xs ys)

instance Show a => Show [a] where
    showsPrec _ = showList

instance Read a => Read [a] where
    readsPrec _ = readList

-- The first ordering unless it is EQ, then the second (lexicographic order).
thenCompare :: Ordering -> Ordering -> Ordering
thenCompare EQ o = o
thenCompare o _ = o

------------------------------------------------------------------------------
-- Tuples: instances

instance (Eq a, Eq b) => Eq (a, b) where
    (a, b) == (a', b') = a == a' && b == b'

instance (Eq a, Eq b, Eq c) => Eq (a, b, c) where
    (a, b, c) == (a', b', c') = a == a' && b == b' && c == c'

instance (Eq a, Eq b, Eq c, Eq d) => Eq (a, b, c, d) where
    (a, b, c, d) == (a', b', c', d') = a == a' && b == b' && c == c' && d == d'

instance (Eq a, Eq b, Eq c, Eq d, Eq e) => Eq (a, b, c, d, e) where
    (a, b, c, d, e) == (a', b', c', d', e') =
        a == a' && b == b' && c == c' && d == d' && e == e'

instance (Eq a, Eq b, Eq c, Eq d, Eq e, Eq f) => Eq (a, b, c, d, e, f) where
    (a, b, c, d, e, f) == (a', b', c', d', e', f') =
        a == a' && b == b' && c == c' && d == d' && e == e' && f == f'

instance (Eq a, Eq b, Eq c, Eq d, Eq e, Eq f, Eq g) => Eq (a, b, c, d, e, f, g) where
    (a, b, c, d, e, f, g) == (a', b', c', d', e', f', g') =
        a == a' && b == b' && c == c' && d == d' && e == e' && f == f' && g == g'

instance (Ord a, Ord b) => Ord (a, b) where
    compare (a, b) (a', b') = thenCompare (compare a a') (compare b b')

instance (Ord a, Ord b, Ord c) => Ord (a, b, c) where
    compare (a, b, c) (a', b', c') =
        thenCompare (compare a a') (thenCompare (compare b b') (compare c c'))

instance (Ord a, Ord b, Ord c, Ord d) => Ord (a, b, c, d) where
    compare (a, b, c, d) (a', b', c', d') =
        thenCompare (compare a a') (thenCompare (compare b b')
            (thenCompare (compare c c') (compare d d')))

instance (Ord a, Ord b, Ord c, Ord d, Ord e) => Ord (a, b, c, d, e) where
    compare (a, b, c, d, e) (a', b', c', d', e') =
        thenCompare (compare a a') (thenCompare (compare b b')
            (thenCompare (compare c c') (thenCompare (compare d d') (compare e e'))))

instance (Ord a, Ord b, Ord c, Ord d, Ord e, Ord f) => Ord (a, b, c, d, e, f) where
    compare (a, b, c, d, e, f) (a', b', c', d', e', f') =
        thenCompare (compare a a') (thenCompare (compare b b')
            (thenCompare (compare c c') (thenCompare (compare d d')
                (thenCompare (compare e e') (compare f f')))))

instance (Ord a, Ord b, Ord c, Ord d, Ord e, Ord f, Ord g) => Ord (a, b, c, d, e, f, g) where
    compare (a, b, c, d, e, f, g) (a', b', c', d', e', f', g') =
        thenCompare (compare a a') (thenCompare (compare b b')
            (thenCompare (compare c c') (thenCompare (compare d d')
                (thenCompare (compare e e') (thenCompare (compare f f') (compare g g'))))))

instance (Bounded a, Bounded b) => Bounded (a, b) where
    minBound = (minBound, minBound)
    maxBound = (maxBound, maxBound)

instance (Bounded a, Bounded b, Bounded c) => Bounded (a, b, c) where
    minBound = (minBound, minBound, minBound)
    maxBound = (maxBound, maxBound, maxBound)

instance (Bounded a, Bounded b, Bounded c, Bounded d) => Bounded (a, b, c, d) where
    minBound = (minBound, minBound, minBound, minBound)
    maxBound = (maxBound, maxBound, maxBound, maxBound)

instance (Bounded a, Bounded b, Bounded c, Bounded d, Bounded e) => Bounded (a, b, c, d, e) where
    minBound = (minBound, minBound, minBound, minBound, minBound)
    maxBound = (maxBound, maxBound, maxBound, maxBound, maxBound)

instance (Bounded a, Bounded b, Bounded c, Bounded d, Bounded e, Bounded f)
        => Bounded (a, b, c, d, e, f) where
    minBound = (minBound, minBound, minBound, minBound, minBound, minBound)
    maxBound = (maxBound, maxBound, maxBound, maxBound, maxBound, maxBound)

instance (Bounded a, Bounded b, Bounded c, Bounded d, Bounded e, Bounded f, Bounded g)
        => Bounded (a, b, c, d, e, f, g) where
    minBound = (minBound, minBound, minBound, minBound, minBound, minBound, minBound)
    maxBound = (maxBound, maxBound, maxBound, maxBound, maxBound, maxBound, maxBound)

-- "(x1,x2,...)" from the items' own texts.
showTuple :: [ShowS] -> ShowS
showTuple ss = showChar '(' . foldr1 (\s r -> s . showChar ',' . r) ss . showChar ')'

instance (Show a, Show b) => Show (a, b) where
    showsPrec _ (a, b) = showTuple [shows a, shows b]

instance (Show a, Show b, Show c) => Show (a, b, c) where
    showsPrec _ (a, b, c) = showTuple [shows a, shows b, shows c]

instance (Show a, Show b, Show c, Show d) => Show (a, b, c, d) where
    showsPrec _ (a, b, c, d) = showTuple [shows a, shows b, shows c, shows d]

instance (Show a, Show b, Show c, Show d, Show e) => Show (a, b, c, d, e) where
    showsPrec _ (a, b, c, d, e) = showTuple [shows a, shows b, shows c, shows d, shows e]

instance (Show a, Show b, Show c, Show d, Show e, Show f) => Show (a, b, c, d, e, f) where
    showsPrec _ (a, b, c, d, e, f) =
        showTuple [shows a, shows b, shows c, shows d, shows e, shows f]

instance (Show a, Show b, Show c, Show d, Show e, Show f, Show g) => Show (a, b, c, d, e, f, g) where
    showsPrec _ (a, b, c, d, e, f, g) =
        showTuple [shows a, shows b, shows c, shows d, shows e, shows f, shows g]

-- Pieces of tuple readers: "(" and the first item, "," and a further item, the closing ")".
readTupleFirst :: Read a => ReadS a
readTupleFirst r = do
    ("(", s) <- lex r
    reads s

readTupleNext :: Read a => ReadS a
readTupleNext r = do
    (",", s) <- lex r
    reads s

readTupleEnd :: String -> [String]
readTupleEnd r = do
    (")", s) <- lex r
    return s

instance (Read a, Read b) => Read (a, b) where
    readsPrec _ = readParen False (\r -> do
        (a, s1) <- readTupleFirst r
        (b, s2) <- readTupleNext s1
        s <- readTupleEnd s2
        return ((a, b), s))

instance (Read a, Read b, Read c) => Read (a, b, c) where
    readsPrec _ = readParen False (\r -> do
        (a, s1) <- readTupleFirst r
        (b, s2) <- readTupleNext s1
        (c, s3) <- readTupleNext s2
        s <- readTupleEnd s3
        return ((a, b, c), s))

instance (Read a, Read b, Read c, Read d) => Read (a, b, c, d) where
    readsPrec _ = readParen False (\r -> do
        (a, s1) <- readTupleFirst r
        (b, s2) <- readTupleNext s1
        (c, s3) <- readTupleNext s2
        (d, s4) <- readTupleNext s3
        s <- readTupleEnd s4
        return ((a, b, c, d), s))

instance (Read a, Read b, Read c, Read d, Read e) => Read (a, b, c, d, e) where
    readsPrec _ = readParen False (\r -> do
        (a, s1) <- readTupleFirst r
        (b, s2) <- readTupleNext s1
        (c, s3) <- readTupleNext s2
        (d, s4) <- readTupleNext s3
        (e, s5) <- readTupleNext s4
        s <- readTupleEnd s5
        return ((a, b, c, d, e), s))

instance (Read a, Read b, Read c, Read d, Read e, Read f) => Read (a, b, c, d, e, f) where
    readsPrec _ = readParen False (\r -> do
        (a, s1) <- readTupleFirst r
        (b, s2) <- readTupleNext s1
        (c, s3) <- readTupleNext s2
        (d, s4) <- readTupleNext s3
        (e, s5) <- readTupleNext s4
        (f, s6) <- readTupleNext s5
        s <- readTupleEnd s6
        return ((a, b, c, d, e, f), s))

instance (Read a, Read b, Read c, Read d, Read e, Read f, Read g) => Read (a, b, c, d, e, f, g) where
    readsPrec _ = readParen False (\r -> do
        (a, s1) <- readTupleFirst r
        (b, s2) <- readTupleNext s1
        (c, s3) <- readTupleNext s2
        (d, s4) <- readTupleNext s3
        (e, s5) <- readTupleNext s4
        (f, s6) <- readTupleNext s5
        (g, s7) <- readTupleNext s6
        s <- readTupleEnd s7
        return ((a, b, c, d, e, f, g), s))

------------------------------------------------------------------------------
-- Tuples: functions

fst :: (a, b) -> a
fst (x, _) = x

snd :: (a, b) -> b
snd (_, y) = y

curry :: ((a, b) -> c) -> a -> b -> c
curry f x y = f (x, y)

uncurry :: (a -> b -> c) -> ((a, b) -> c)
uncurry f p = f (fst p) (snd p)

------------------------------------------------------------------------------
-- Miscellaneous functions

id :: a -> a
id x = x

const :: a -> b -> a
const x _ = x

(.) :: (b -> c) -> (a -> b) -> a -> c
f . g = \x -> f (g x)

flip :: (a -> b -> c) -> b -> a -> c
flip f x y = f y x

seq :: a -> b -> b
seq = primSeq

($), ($!) :: (a -> b) -> a -> b
f $ x = f x
f $! x = x `seq` f x

until :: (a -> Bool) -> (a -> a) -> a -> a
until p f x
    | p x = x
    | otherwise = until p f (f x)

asTypeOf :: a -> a -> a
asTypeOf = const

error :: [Char] -> a
error s = primError s

undefined :: a
undefined = error "Prelude.undefined"

------------------------------------------------------------------------------
-- List functions

map :: (a -> b) -> [a] -> [b]
map _ [] = []
map f (x : xs) = f x : map f xs

(++) :: [a] -> [a] -> [a]
[] ++ ys = ys
(x : xs) ++ ys = x : (xs ++ ys)

filter :: (a -> Bool) -> [a] -> [a]
filter _ [] = []
filter p (x : xs)
    | p x = x : filter p xs
    | otherwise = filter p xs

concat :: [[a]] -> [a]
concat xss = foldr (++) [] xss

concatMap :: (a -> [b]) -> [a] -> [b]
concatMap f = foldr ((++) . f) []

head :: [a] -> a
head (x : _) = x
head [] = error "Prelude.head: empty list"

tail :: [a] -> [a]
tail (_ : xs) = xs
tail [] = error "Prelude.tail: empty list"

last :: [a] -> a
last [x] = x
last (_ : xs) = last xs
last [] = error "Prelude.last: empty list"

init :: [a] -> [a]
init [_] = []
init (x : xs) = x : init xs
init [] = error "Prelude.init: empty list"

null :: [a] -> Bool
null [] = True
null (_ : _) = False

length :: [a] -> Int
length = count 0
  where
    count n [] = n
    count n (_ : xs) = let n' = n + 1 in n' `seq` count n' xs

(!!) :: [a] -> Int -> a
_ !! n | n < 0 = error "Prelude.!!: negative index"
[] !! _ = error "Prelude.!!: index too large"
(x : _) !! 0 = x
(_ : xs) !! n = xs !! (n - 1)

foldl :: (a -> b -> a) -> a -> [b] -> a
foldl _ z [] = z
foldl f z (x : xs) = foldl f (f z x) xs

foldl1 :: (a -> a -> a) -> [a] -> a
foldl1 f (x : xs) = foldl f x xs
foldl1 _ [] = error "Prelude.foldl1: empty list"

scanl :: (a -> b -> a) -> a -> [b] -> [a]
scanl f q xs = q : (case xs of
                        [] -> []
                        x : xs' -> scanl f (f q x) xs')

scanl1 :: (a -> a -> a) -> [a] -> [a]
scanl1 f (x : xs) = scanl f x xs
scanl1 _ [] = []

foldr :: (a -> b -> b) -> b -> [a] -> b
foldr _ z [] = z
foldr f z (x : xs) = f x (foldr f z xs)

foldr1 :: (a -> a -> a) -> [a] -> a
foldr1 _ [x] = x
foldr1 f (x : xs) = f x (foldr1 f xs)
foldr1 _ [] = error "Prelude.foldr1: empty list"

scanr :: (a -> b -> b) -> b -> [a] -> [b]
scanr _ q0 [] = [q0]
scanr f q0 (x : xs) =
    case scanr f q0 xs of
        qs@(q : _) -> f x q : qs
        [] -> error "Prelude.scanr: impossible"

scanr1 :: (a -> a -> a) -> [a] -> [a]
scanr1 _ [] = []
scanr1 _ [x] = [x]
scanr1 f (x : xs) =
    case scanr1 f xs of
        qs@(q : _) -> f x q : qs
        [] -> error "Prelude.scanr1: impossible"

iterate :: (a -> a) -> a -> [a]
iterate f x = x : iterate f (f x)

repeat :: a -> [a]
repeat x = let xs = x : xs in xs

replicate :: Int -> a -> [a]
replicate n x = take n (repeat x)

cycle :: [a] -> [a]
cycle [] = error "Prelude.cycle: empty list"
cycle xs = let xs' = xs ++ xs' in xs'

take :: Int -> [a] -> [a]
take n _ | n <= 0 = []
take _ [] = []
take n (x : xs) = x : take (n - 1) xs

drop :: Int -> [a] -> [a]
drop n xs | n <= 0 = xs
drop _ [] = []
drop n (_ : xs) = drop (n - 1) xs

splitAt :: Int -> [a] -> ([a], [a])
splitAt n xs = (take n xs, drop n xs)

takeWhile :: (a -> Bool) -> [a] -> [a]
takeWhile _ [] = []
takeWhile p (x : xs)
    | p x = x : takeWhile p xs
    | otherwise = []

dropWhile :: (a -> Bool) -> [a] -> [a]
dropWhile _ [] = []
dropWhile p xs@(x : xs')
    | p x = dropWhile p xs'
    | otherwise = xs

span, break :: (a -> Bool) -> [a] -> ([a], [a])
span _ [] = ([], [])
span p xs@(x : xs')
    | p x = let yz = span p xs' in (x : fst yz, snd yz)
    | otherwise = ([], xs)
break p = span (not . p)

lines :: String -> [String]
lines "" = []
lines s =
    let ls = break (== '\n') s
    in fst ls : (case snd ls of
                     [] -> []
                     (_ : s'') -> lines s'')

words :: String -> [String]
words s =
    case dropWhile isSpace s of
        "" -> []
        s' -> let ws = break isSpace s' in fst ws : words (snd ws)

unlines :: [String] -> String
unlines = concatMap (++ "\n")

unwords :: [String] -> String
unwords [] = ""
unwords ws = foldr1 (\w s -> w ++ ' ' : s) ws

reverse :: [a] -> [a]
reverse = foldl (flip (:)) []

and, or :: [Bool] -> Bool
and = foldr (&&) True
or = foldr (||) False

any, all :: (a -> Bool) -> [a] -> Bool
any p = or . map p
all p = and . map p

elem, notElem :: Eq a => a -> [a] -> Bool
elem x = any (== x)
notElem x = all (/= x)

lookup :: Eq a => a -> [(a, b)] -> Maybe b
lookup _ [] = Nothing
lookup key ((x, y) : xys)
    | key == x = Just y
    | otherwise = lookup key xys

sum, product :: Num a => [a] -> a
sum = foldl (+) 0
product = foldl (*) 1

maximum, minimum :: Ord a => [a] -> a
maximum [] = error "Prelude.maximum: empty list"
maximum xs = foldl1 max xs
minimum [] = error "Prelude.minimum: empty list"
minimum xs = foldl1 min xs

zip :: [a] -> [b] -> [(a, b)]
zip = zipWith (,)

zip3 :: [a] -> [b] -> [c] -> [(a, b, c)]
zip3 = zipWith3 (,,)

zipWith :: (a -> b -> c) -> [a] -> [b] -> [c]
zipWith z (a : as) (b : bs) = z a b : zipWith z as bs
zipWith _ _ _ = []

zipWith3 :: (a -> b -> c -> d) -> [a] -> [b] -> [c] -> [d]
zipWith3 z (a : as) (b : bs) (c : cs) = z a b c : zipWith3 z as bs cs
zipWith3 _ _ _ _ = []

unzip :: [(a, b)] -> ([a], [b])
unzip = foldr (\(a, b) ~(as, bs) -> (a : as, b : bs)) ([], [])

unzip3 :: [(a, b, c)] -> ([a], [b], [c])
unzip3 = foldr (\(a, b, c) ~(as, bs, cs) -> (a : as, b : bs, c : cs)) ([], [], [])

------------------------------------------------------------------------------
-- Converting to and from strings

shows :: Show a => a -> ShowS
shows = showsPrec 0

showChar :: Char -> ShowS
showChar = (:)

showString :: String -> ShowS
showString = (++)

showParen :: Bool -> ShowS -> ShowS
showParen b p = if b then showChar '(' . p . showChar ')' else p

reads :: Read a => ReadS a
reads = readsPrec 0

-- Every complete parse of a text (only blanks may follow).
readsAll :: Read a => String -> [a]
readsAll s = do
    (x, t) <- reads s
    ("", "") <- lex t
    return x

read :: Read a => String -> a
read s =
    case readsAll s of
        [x] -> x
        [] -> error "Prelude.read: no parse"
        _ -> error "Prelude.read: ambiguous parse"

readParen :: Bool -> ReadS a -> ReadS a
readParen b g = if b then mandatory else optional
  where
    optional r = g r ++ mandatory r
    mandatory r = do
        ("(", s) <- lex r
        (x, t) <- optional s
        (")", u) <- lex t
        return (x, u)

-- One lexeme of Haskell source, after blanks: an identifier, an operator, a special
-- character, a number, a character or string literal; ("", "") at the end of the text.
lex :: ReadS String
lex "" = [("", "")]
lex (c : s)
    | isSpace c = lex (dropWhile isSpace s)
lex ('\'' : s) = do
    (ch, '\'' : t) <- lexLitChar s
    if ch /= "'" then return ('\'' : ch ++ "'", t) else []
lex ('"' : s) = do
    (str, t) <- lexString s
    return ('"' : str, t)
  where
    lexString ('"' : t) = [("\"", t)]
    lexString t = do
        (ch, u) <- lexStrItem t
        (str, v) <- lexString u
        return (ch ++ str, v)
    lexStrItem ('\\' : '&' : t) = [("\\&", t)]
    lexStrItem ('\\' : c : t)
        | isSpace c = case dropWhile isSpace t of
                          '\\' : u -> [("\\&", u)]
                          _ -> []
    lexStrItem t = lexLitChar t
lex (c : s)
    | isSingle c = [([c], s)]
    | isSym c = let st = span isSym s in [(c : fst st, snd st)]
    | isAlpha c = let nt = span isIdChar s in [(c : fst nt, snd nt)]
    | isDigit c = do
        let dt = span isDigit s
        (fe, t) <- lexFracExp (snd dt)
        return (c : fst dt ++ fe, t)
    | otherwise = []
  where
    isSingle x = x `elem` ",;()[]{}_`"
    isSym x = x `elem` "!@#$%&*+./<=>?\\^|:-~"
    isIdChar x = isAlphaNum x || x `elem` "_'"
    lexFracExp ('.' : d : ds) | isDigit d = do
        (ds', t) <- lexDigits (d : ds)
        (e, u) <- lexExp t
        return ('.' : ds' ++ e, u)
    lexFracExp t = lexExp t
    lexExp (e : t) | e `elem` "eE" =
        (do (sign : u) <- [t]
            if sign `elem` "+-"
              then do (ds, v) <- lexDigits u
                      return (e : sign : ds, v)
              else [])
        ++ (do (ds, u) <- lexDigits t
               return (e : ds, u))
    lexExp t = [("", t)]

-- A non-empty run of decimal digits.
lexDigits :: ReadS String
lexDigits s =
    case span isDigit s of
        ([], _) -> []
        dt -> [dt]

-- Reading numbers.

readSigned :: Real a => ReadS a -> ReadS a
readSigned readPos = readParen False read'
  where
    read' r = read'' r ++ (do
        ("-", s) <- lex r
        (x, t) <- read'' s
        return (negate x, t))
    read'' r = do
        (str, s) <- lex r
        (n, "") <- readPos str
        return (n, s)

readInBase :: Integral a => a -> (Char -> Bool) -> ReadS a
readInBase base isDig s =
    case span isDig s of
        ([], _) -> []
        (ds, r) -> [(foldl (\n d -> n * base + fromIntegral (digitToInt d)) 0 ds, r)]

readDec, readOct, readHex :: Integral a => ReadS a
readDec = readInBase 10 isDigit
readOct = readInBase 8 isOctDigit
readHex = readInBase 16 isHexDigit

-- A floating-point number: digits, an optional fraction and an optional exponent;
-- also "NaN" and "Infinity".
readFloat :: RealFloat a => ReadS a
readFloat r =
    (do (ds, s) <- lexDigits r
        (fs, t) <- readFraction s
        (e, u) <- readExponent t
        let n = foldl (\m d -> 10 * m + toInteger (digitToInt d)) 0 (ds ++ fs)
            k = e - length fs
        return (fromRational ((n :% 1) * (10 :% 1) ^^ k), u))
    ++ (do ("NaN", t) <- lex r
           return (0 / 0, t))
    ++ (do ("Infinity", t) <- lex r
           return (1 / 0, t))
  where
    readFraction ('.' : s) = lexDigits s
    readFraction s = [("", s)]
    readExponent (e : s) | e `elem` "eE" = readExponentDigits s
    readExponent s = [(0, s)]
    readExponentDigits ('-' : s) = do
        (k, t) <- readDec s
        return (negate k, t)
    readExponentDigits ('+' : s) = readDec s
    readExponentDigits s = readDec s

------------------------------------------------------------------------------
-- Input and output

ioError :: IOError -> IO a
ioError = primIoError

userError :: String -> IOError
userError = IOError

instance Show IOError where
    showsPrec _ (IOError s) = showString "user error (" . showString s . showChar ')'

instance Eq IOError where
    IOError s == IOError t = s == t

putChar :: Char -> IO ()
putChar = primPutChar

putStr :: String -> IO ()
putStr s = mapM_ putChar s

putStrLn :: String -> IO ()
putStrLn s = do
    putStr s
    putChar '\n'

print :: Show a => a -> IO ()
print x = putStrLn (show x)

getChar :: IO Char
getChar = primGetChar

getLine :: IO String
getLine = do
    c <- getChar
    if c == '\n'
      then return ""
      else do
        s <- getLine
        return (c : s)

getContents :: IO String
getContents = primGetContents

interact :: (String -> String) -> IO ()
interact f = do
    s <- getContents
    putStr (f s)

readFile :: FilePath -> IO String
readFile = primReadFile

writeFile :: FilePath -> String -> IO ()
writeFile = primWriteFile

appendFile :: FilePath -> String -> IO ()
appendFile = primAppendFile

readIO :: Read a => String -> IO a
readIO s =
    case readsAll s of
        [x] -> return x
        [] -> ioError (userError "Prelude.readIO: no parse")
        _ -> ioError (userError "Prelude.readIO: ambiguous parse")

readLn :: Read a => IO a
readLn = getLine >>= readIO
