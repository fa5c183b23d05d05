-- Characters: classification, case conversion, digits and literal syntax.
-- The classification functions are the Prelude's own (it needs them for lex, words
-- and read); this module exports them.
module Data.Char (
    Char, String,
    isControl, isSpace, isLower, isUpper, isAlpha, isLetter, isDigit, isOctDigit,
    isHexDigit, isAlphaNum, isPrint, isPunctuation, isSymbol, isSeparator,
    isAscii, isLatin1, isAsciiUpper, isAsciiLower, isMark, isNumber,
    GeneralCategory(..), generalCategory,
    toUpper, toLower, toTitle,
    digitToInt, intToDigit,
    ord, chr,
    showLitChar, lexLitChar, readLitChar
  ) where

import Prelude
import Prelude (
    isControl, isSpace, isLower, isUpper, isAlpha, isLetter, isDigit, isOctDigit,
    isHexDigit, isAlphaNum, isPrint, isPunctuation, isSymbol, isSeparator,
    isAscii, isLatin1, isAsciiUpper, isAsciiLower, isMark, isNumber,
    digitToInt, ord, chr, showLitChar, lexLitChar, readLitChar,
    primCharGeneralCategory, primCharToUpper, primCharToLower, primCharToTitle)

-- The Unicode general categories, in the order of the Unicode standard.
data GeneralCategory
    = UppercaseLetter
    | LowercaseLetter
    | TitlecaseLetter
    | ModifierLetter
    | OtherLetter
    | NonSpacingMark
    | SpacingCombiningMark
    | EnclosingMark
    | DecimalNumber
    | LetterNumber
    | OtherNumber
    | ConnectorPunctuation
    | DashPunctuation
    | OpenPunctuation
    | ClosePunctuation
    | InitialQuote
    | FinalQuote
    | OtherPunctuation
    | MathSymbol
    | CurrencySymbol
    | ModifierSymbol
    | OtherSymbol
    | Space
    | LineSeparator
    | ParagraphSeparator
    | Control
    | Format
    | Surrogate
    | PrivateUse
    | NotAssigned

-- Every category with its name, in order.
categories :: [(GeneralCategory, String)]
categories =
    [(UppercaseLetter, "UppercaseLetter"), (LowercaseLetter, "LowercaseLetter"),
     (TitlecaseLetter, "TitlecaseLetter"), (ModifierLetter, "ModifierLetter"),
     (OtherLetter, "OtherLetter"), (NonSpacingMark, "NonSpacingMark"),
     (SpacingCombiningMark, "SpacingCombiningMark"), (EnclosingMark, "EnclosingMark"),
     (DecimalNumber, "DecimalNumber"), (LetterNumber, "LetterNumber"),
     (OtherNumber, "OtherNumber"), (ConnectorPunctuation, "ConnectorPunctuation"),
     (DashPunctuation, "DashPunctuation"), (OpenPunctuation, "OpenPunctuation"),
     (ClosePunctuation, "ClosePunctuation"), (InitialQuote, "InitialQuote"),
     (FinalQuote, "FinalQuote"), (OtherPunctuation, "OtherPunctuation"),
     (MathSymbol, "MathSymbol"), (CurrencySymbol, "CurrencySymbol"),
     (ModifierSymbol, "ModifierSymbol"), (OtherSymbol, "OtherSymbol"),
     (Space, "Space"), (LineSeparator, "LineSeparator"),
     (ParagraphSeparator, "ParagraphSeparator"), (Control, "Control"),
     (Format, "Format"), (Surrogate, "Surrogate"),
     (PrivateUse, "PrivateUse"), (NotAssigned, "NotAssigned")]

categoryIndex :: GeneralCategory -> Int
categoryIndex c =
    case c of
        UppercaseLetter -> 0
        LowercaseLetter -> 1
        TitlecaseLetter -> 2
        ModifierLetter -> 3
        OtherLetter -> 4
        NonSpacingMark -> 5
        SpacingCombiningMark -> 6
        EnclosingMark -> 7
        DecimalNumber -> 8
        LetterNumber -> 9
        OtherNumber -> 10
        ConnectorPunctuation -> 11
        DashPunctuation -> 12
        OpenPunctuation -> 13
        ClosePunctuation -> 14
        InitialQuote -> 15
        FinalQuote -> 16
        OtherPunctuation -> 17
        MathSymbol -> 18
        CurrencySymbol -> 19
        ModifierSymbol -> 20
        OtherSymbol -> 21
        Space -> 22
        LineSeparator -> 23
        ParagraphSeparator -> 24
        Control -> 25
        Format -> 26
        Surrogate -> 27
        PrivateUse -> 28
        NotAssigned -> 29

instance Eq GeneralCategory where
    a == b = categoryIndex a == categoryIndex b

instance Ord GeneralCategory where
    compare a b = compare (categoryIndex a) (categoryIndex b)

instance Enum GeneralCategory where
    fromEnum = categoryIndex
    toEnum n
        | n >= 0 && n <= 29 = fst (categories !! n)
        | otherwise = error "Data.Char.GeneralCategory.toEnum: bad argument"
    enumFrom c = enumFromTo c NotAssigned
    enumFromThen c d =
        enumFromThenTo c d (if categoryIndex d >= categoryIndex c then NotAssigned else UppercaseLetter)

instance Bounded GeneralCategory where
    minBound = UppercaseLetter
    maxBound = NotAssigned

instance Show GeneralCategory where
    showsPrec _ c = showString (snd (categories !! categoryIndex c))

instance Read GeneralCategory where
    readsPrec _ = readParen False (\r -> do
        (s, t) <- lex r
        (c, _) <- filter (\cn -> snd cn == s) categories
        return (c, t))

generalCategory :: Char -> GeneralCategory
generalCategory c = fst (categories !! primCharGeneralCategory c)

toUpper, toLower, toTitle :: Char -> Char
toUpper = primCharToUpper
toLower = primCharToLower
toTitle = primCharToTitle

intToDigit :: Int -> Char
intToDigit i
    | i >= 0 && i <= 9 = chr (ord '0' + i)
    | i >= 10 && i <= 15 = chr (ord 'a' + i - 10)
    | otherwise = error ("Char.intToDigit: not a digit " ++ show i)
